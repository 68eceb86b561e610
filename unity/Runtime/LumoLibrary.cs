using System;

namespace Lumo
{
    // The one owner of the native context in this process: it opens the
    // library on first use with table sizes a project may configure, and is
    // the only place that closes it. All calls belong on the main thread.
    //
    // Every open or close starts a new generation. Wrapper objects remember
    // the generation they were opened in, so an object that outlives a close
    // never closes a slot that now belongs to a newer record.
    public static class LumoLibrary
    {
        public const int DefaultTableSize = 32;

        static int sourceCount = DefaultTableSize;
        static int playerCount = DefaultTableSize;
        static int rendererCount = DefaultTableSize;
        static int generation = 1;
        static bool versionChecked;

        public static int SourceCapacity { get { return sourceCount; } }
        public static int PlayerCapacity { get { return playerCount; } }
        public static int RendererCapacity { get { return rendererCount; } }
        public static int Generation { get { return generation; } }
        public static bool IsOpen { get { return LumoNative.lumo_is_open(); } }

        // Table sizes for the next opening, each in 1..LUMO_MAX_TABLE_SIZE.
        // While the library is open this takes effect after Close().
        public static void Configure(int sources, int players, int renderers)
        {
            CheckSize("sources", sources);
            CheckSize("players", players);
            CheckSize("renderers", renderers);
            sourceCount = sources;
            playerCount = players;
            rendererCount = renderers;
        }

        public static void EnsureOpen()
        {
            CheckVersion();
            if (LumoNative.lumo_is_open()) return;
            int result = LumoNative.lumo_open(sourceCount, playerCount, rendererCount);
            // Someone opened it behind our back between the two calls: fine.
            if (result == LumoNative.ERR_ALREADY_OPEN) return;
            LumoResult.Check("lumo_open", result);
            generation++;
        }

        // Throws LumoVersionException, naming both versions, when the native
        // library is not the one these scripts declare. Checked once.
        public static void CheckVersion()
        {
            if (versionChecked) return;
            CheckVersion(NativeVersion(), LumoNative.BindingVersion);
            versionChecked = true;
        }

        // The native library's lumo_version(), -1 for one too old to have it.
        public static int NativeVersion()
        {
            try
            {
                return LumoNative.lumo_version();
            }
            catch (EntryPointNotFoundException)
            {
                return -1;
            }
        }

        internal static void CheckVersion(int native, int binding)
        {
            if (native != binding) throw new LumoVersionException(native, binding);
        }

        // Closes every renderer, player and source, then the context.
        public static void Close()
        {
            LumoNative.lumo_close();
            generation++;
        }

        // Advances every playing player by dt seconds. Once per engine frame.
        // Returns OK or a notice; a closed library is not an error here.
        public static int Update(double dt)
        {
            if (!LumoNative.lumo_is_open()) return LumoNative.ERR_NOT_OPEN;
            return LumoResult.Check("lumo_update", LumoNative.lumo_update(dt));
        }

        // True while records opened in generation g still own their slots.
        public static bool IsCurrent(int g)
        {
            return g == generation && LumoNative.lumo_is_open();
        }

        static void CheckSize(string name, int count)
        {
            if (count < 1 || count > LumoNative.LUMO_MAX_TABLE_SIZE)
                throw new ArgumentOutOfRangeException(name, count,
                    "table size must lie in 1.." + LumoNative.LUMO_MAX_TABLE_SIZE);
        }
    }
}
