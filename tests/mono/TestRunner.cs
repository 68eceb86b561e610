// A small test runner for the Mono tests (no NUnit on this machine): a test is
// a public static void method marked [Test]; a failed check throws.
// [Test(Isolated = true)] runs the test in a scripting domain of its own, as
// each play session of the engine gets one. Prints one line per test and
// "N passed, N failed"; the exit code is non-zero on any failure.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;

namespace LumoTests
{
    [AttributeUsage(AttributeTargets.Method)]
    sealed class TestAttribute : Attribute
    {
        public bool Isolated { get; set; }
    }

    sealed class CheckFailed : Exception
    {
        public CheckFailed(string message) : base(message) { }
    }

    // Runs one test in the domain it was made in; answers null or the
    // failure.
    sealed class IsolatedCall : MarshalByRefObject
    {
        // The same without the resets around it: what it leaves stays.
        public string Enter(string type, string method)
        {
            try
            {
                Type.GetType(type).GetMethod(method).Invoke(null, null);
                return null;
            }
            catch (TargetInvocationException e)
            {
                return Runner.Describe(e.InnerException);
            }
        }

        public string Run(string type, string method)
        {
            try
            {
                Fixtures.BeforeEach();
                Type.GetType(type).GetMethod(method).Invoke(null, null);
                return null;
            }
            catch (TargetInvocationException e)
            {
                return Runner.Describe(e.InnerException);
            }
            finally
            {
                Fixtures.AfterEach();
            }
        }
    }

    static class Check
    {
        public static void True(bool condition, string what)
        {
            if (!condition) throw new CheckFailed(what);
        }

        public static void Equal<T>(T expected, T actual, string what)
        {
            if (!EqualityComparer<T>.Default.Equals(expected, actual))
                throw new CheckFailed(what + ": expected " + expected + ", got " + actual);
        }

        public static void Near(double expected, double actual, double tolerance, string what)
        {
            if (!(Math.Abs(expected - actual) <= tolerance))
                throw new CheckFailed(what + ": expected " + expected + " +- " + tolerance + ", got " + actual);
        }

        public static T Throws<T>(Action action, string what) where T : Exception
        {
            try
            {
                action();
            }
            catch (T e)
            {
                return e;
            }
            catch (Exception e)
            {
                throw new CheckFailed(what + ": expected " + typeof(T).Name + ", got " + e.GetType().Name +
                                      ": " + e.Message);
            }
            throw new CheckFailed(what + ": expected " + typeof(T).Name + ", nothing was thrown");
        }

        public static void Bytes(byte[] expected, byte[] actual, string what)
        {
            Equal(expected.Length, actual.Length, what + " (length)");
            for (int i = 0; i < expected.Length; i++)
            {
                if (expected[i] != actual[i])
                    throw new CheckFailed(what + ": first difference at byte " + i + ": expected " + expected[i] +
                                          ", got " + actual[i]);
            }
        }
    }

    static class Runner
    {
        static int Main(string[] args)
        {
            var tests = typeof(Runner).Assembly.GetTypes()
                .SelectMany(t => t.GetMethods(BindingFlags.Public | BindingFlags.Static))
                .Where(m => m.GetCustomAttributes(typeof(TestAttribute), false).Length > 0)
                .Where(m => args.Length == 0 || args.Any(a => (m.DeclaringType.Name + "." + m.Name).Contains(a)))
                .OrderBy(m => m.DeclaringType.Name).ThenBy(m => m.Name)
                .ToList();
            int passed = 0, failed = 0;
            foreach (MethodInfo test in tests)
            {
                string name = test.DeclaringType.Name + "." + test.Name;
                string outcome = ((TestAttribute)test.GetCustomAttributes(typeof(TestAttribute), false)[0]).Isolated
                    ? RunIsolated(test)
                    : RunHere(test);
                if (outcome == null)
                {
                    passed++;
                    Console.WriteLine("ok   " + name);
                }
                else
                {
                    failed++;
                    Console.WriteLine("FAIL " + name + ": " + outcome);
                }
            }
            Console.WriteLine(passed + " passed, " + failed + " failed");
            return failed == 0 && passed > 0 ? 0 : 1;
        }

        static string RunHere(MethodInfo test)
        {
            try
            {
                Fixtures.BeforeEach();
                test.Invoke(null, null);
                return null;
            }
            catch (TargetInvocationException e)
            {
                return Describe(e.InnerException);
            }
            finally
            {
                Fixtures.AfterEach();
            }
        }

        static string RunIsolated(MethodInfo test)
        {
            AppDomain domain = AppDomain.CreateDomain(test.Name, null, AppDomain.CurrentDomain.SetupInformation);
            try
            {
                var call = (IsolatedCall)domain.CreateInstanceAndUnwrap(typeof(IsolatedCall).Assembly.FullName,
                    typeof(IsolatedCall).FullName);
                return call.Run(test.DeclaringType.AssemblyQualifiedName, test.Name);
            }
            finally
            {
                AppDomain.Unload(domain);
            }
        }

        internal static string Describe(Exception e)
        {
            return e is CheckFailed ? e.Message : e.GetType().Name + ": " + e.Message + "\n" + e.StackTrace;
        }
    }
}
