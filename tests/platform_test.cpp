/*
 * Runs setLibraryDefaults in this process against a table of environments and checks the D-Bus
 * address and the SDL scale method it leaves behind. A temporary folder supplies the two runtime
 * folders the table needs, one with a socket named bus and one with a plain file of that name. The
 * process's own values are saved before the first case and put back after the last.
 */
#include "platform.h"
#include "test_surfaces.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The variables the program sets for its libraries before SDL starts, from
// what the user set. A session bus the user named, or one at the runtime
// folder's standard place, is left to libdbus; with neither it would
// autolaunch one, so it is told there is none.
TEST(LibraryDefaults, KeepWhatTheUserSet)
{
    const std::string runtime = makeTempDir();
    const std::string withBus = runtime + "/with-bus", withFile = runtime + "/with-file";
    mkdir(withBus.c_str(), 0700);
    mkdir(withFile.c_str(), 0700);
    writeFile(withFile + "/bus", "");
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/bus", withBus.c_str());
    // bind itself creates the socket's file at with-bus/bus, which sets this folder apart from
    // with-file. A failure returns here, before the environment has been touched.
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    // As an input, null removes the variable; as busAfter, it means the variable must still be
    // absent after the call.
    const char *const unset = nullptr;
    const struct {
        const char *name;
        const char *bus, *runtimeDir, *scaleMethod; // as the user set them
        const char *busAfter, *scaleMethodAfter;
    } cases[] = {
        {"nothing set", unset, unset, unset, "disabled:", "nearest"},
        {"a bus named", "unix:path=/run/user/1000/bus", unset, unset,
         "unix:path=/run/user/1000/bus", "nearest"},
        {"an empty bus address", "", unset, unset, "disabled:", "nearest"},
        {"a bus in the runtime folder", unset, withBus.c_str(), unset, unset, "nearest"},
        {"a file named bus there", unset, withFile.c_str(), unset, "disabled:", "nearest"},
        {"a runtime folder that is not there", unset, "/nonexistent", unset,
         "disabled:", "nearest"},
        {"a scale method named", unset, unset, "linear", "disabled:", "linear"},
    };
    const char *const variables[] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                                     "SDL12COMPAT_SCALE_METHOD"};
    // Copies, because a later setenv or unsetenv may invalidate the pointer getenv gave. wasSet
    // tells an empty value from an absent one.
    std::string saved[3];
    bool wasSet[3];
    for (int i = 0; i < 3; ++i) {
        const char *value = std::getenv(variables[i]);
        wasSet[i] = value != nullptr;
        saved[i] = value ? value : "";
    }
    const auto put = [](const char *variable, const char *value) {
        if (value)
            setenv(variable, value, 1);
        else
            unsetenv(variable);
    };
    const auto read = [](const char *variable) -> std::string {
        const char *value = std::getenv(variable);
        return value ? value : "(unset)";
    };
    for (const auto &c : cases) {
        // All three are written for each case, since the call changes this process's environment:
        // the "disabled:" left by the first case would otherwise pass for a user's setting in a
        // later one.
        put(variables[0], c.bus);
        put(variables[1], c.runtimeDir);
        put(variables[2], c.scaleMethod);
        setLibraryDefaults();
        EXPECT_EQ(read(variables[0]), c.busAfter ? c.busAfter : "(unset)") << c.name;
        EXPECT_EQ(read(variables[2]), c.scaleMethodAfter) << c.name;
    }
    for (int i = 0; i < 3; ++i)
        put(variables[i], wasSet[i] ? saved[i].c_str() : nullptr);
    close(listening);
    removeTempDir(runtime);
}

} // namespace
