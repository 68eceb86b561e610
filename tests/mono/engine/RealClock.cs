// The machine's steady clock, for an engine that keeps real time: seconds
// since the process's first look, and waits that end on time (a sleep for
// the most of it, then a spin for the last millisecond and a half, which a
// sleep alone overshoots).
using System.Diagnostics;
using System.Threading;

namespace UnityStandin
{
    public static class RealClock
    {
        static readonly long origin = Stopwatch.GetTimestamp();

        public static double Now
        {
            get { return (double)(Stopwatch.GetTimestamp() - origin) / Stopwatch.Frequency; }
        }

        public static void WaitUntil(double t)
        {
            for (double left = t - Now; left > 0.0015; left = t - Now) Thread.Sleep((int)((left - 0.001) * 1000));
            while (Now < t) Thread.SpinWait(20);
        }
    }
}
