// The files a session names reach both bus drivers and the window as the
// session's bytes, UTF-8 or not; and a bus log is only ever made in a file
// the run made for it, never in a file the user has at a log's name. Each
// run beside decoys at the names a lossy conversion would give, which must
// stay untouched.

#include <gtest/gtest.h>

#include "FileNameCodec.h"
#include "NewLogFile.h"
#include "QuorvelRun.h"
#include "TempFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One transmit message; the replay driver writes what it sends to `output`.
std::string bench(const std::string& name, const std::string& output)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<drevik name=")" + name + R"(" version="1.0">
  <lowlevel>
    <config input="./input.txt" output=")" + output + R"("/>
  </lowlevel>
  <hilevel>
    <message name="Command" id="1" width="16" iotype="tx">
      <field name="speed" type="ushort" offset="0" width="16" min="0" max="65535"/>
    </message>
  </hilevel>
</drevik>
)";
}

// A session file of one interface, written byte for byte.
std::string session(const std::string& config, const std::string& driver, const std::string& form,
                    const std::string& startScript = std::string())
{
    return "[Globals]\nInterfaceSize=1\n" + (startScript.empty() ? "" : "IniScript=" + startScript + "\n") +
           "[Interface_0]\nConfigFile=" + config + "\nBusDriver=" + driver + "\nUiFile=" + form + "\n";
}

// A path of bytes as the program's arguments carry it.
QString named(const std::string& bytes)
{
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

bool exists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::string pythonDriver(const std::string& marker)
{
    return TempFolder::read(EXAMPLES_DIR "/loopback_bus_driver.py") +
           "import os\nprint('" + marker + "', proxybus.__proxy_icdinterface__, "
           "os.fsencode(proxybus.__proxy_icdxmlfile__), flush=True)\n";
}

const std::string kCommitJob = R"py(import interpreter
bench = interpreter.interface(0)
assert bench.start()
bench.setField('Command', 'speed', '4242')
assert bench.commit() == 0
print('COMMITTED', flush=True)
)py";

class QuorvelFileNames : public ::testing::Test {
protected:
    void SetUp() override { FileNameCodec::install(); }  // as the program's application object does
    TempFolder tmp;
};

}  // namespace

// The replay driver reads the description the session names, not the file
// its name's UTF-8 rendering names ("d?mo.xml"), and sends to that
// description's output file: a Latin-1 session's value, and a UTF-8 session
// in a folder whose name is not UTF-8.
TEST_F(QuorvelFileNames, TheReplayDriverReadsTheDescriptionTheSessionNames)
{
    const std::string pennark = BIN_DIR "/libPennark.so";
    const struct {
        const char* what;
        std::string folder, config, decoyFolder, decoyConfig;
    } cases[] = {
        {"a Latin-1 session value", "l", "d\xe9mo.xml", "l", "d?mo.xml"},
        {"a folder whose name is not UTF-8", "s\xe9", "bench.xml", "s?", "bench.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = tmp.file(c.folder), decoyFolder = tmp.file(c.decoyFolder);
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(decoyFolder);
        tmp.write(c.folder + "/input.txt", "# nothing received\n");
        tmp.write(c.folder + "/" + c.config, bench("Bench", "./sent.bin"));
        const std::string decoy = bench("Decoy", "./decoy.bin");
        tmp.write(c.decoyFolder + "/" + c.decoyConfig, decoy);
        tmp.write(c.folder + "/bench.ini", session("./" + c.config, pennark, "./bench.ui"));
        const QString job = QString::fromStdString(tmp.write("job.py", kCommitJob));

        const QuorvelResult r = runQuorvel({"-I", named(folder + "/bench.ini"), "-b", job});
        EXPECT_EQ(r.code, 0) << describe(r);
        EXPECT_TRUE(contains(r.out, "COMMITTED\n")) << describe(r);
        EXPECT_FALSE(contains(r.err, "Cannot connect to bus")) << describe(r);
        EXPECT_EQ(TempFolder::read(folder + "/sent.bin").substr(0, 2), std::string("\x92\x10", 2)) << describe(r);
        EXPECT_FALSE(exists(decoyFolder + "/decoy.bin"));
        EXPECT_EQ(TempFolder::read(decoyFolder + "/" + c.decoyConfig), decoy);
    }
}

// The Python driver runs the script the session names and reads the
// description it names, not the decoys at their names' UTF-8 renderings.
TEST_F(QuorvelFileNames, ThePythonDriverRunsTheScriptAndReadsTheDescriptionTheSessionNames)
{
    tmp.write("d\xe9mo.xml", bench("Bench", "./sent.bin"));
    tmp.write("dr\xe9ver.py", pythonDriver("DRIVER"));
    const std::string decoyConfig = bench("Decoy", "./decoy.bin"), decoyDriver = pythonDriver("DECOY");
    tmp.write("d?mo.xml", decoyConfig);
    tmp.write("dr?ver.py", decoyDriver);
    const QString ini = named(tmp.write("bench.ini", session("./d\xe9mo.xml", "./dr\xe9ver.py", "./bench.ui")));
    const QString job = QString::fromStdString(tmp.write("job.py", kCommitJob));

    const QuorvelResult r = runQuorvel({"-I", ini, "-b", job});
    EXPECT_EQ(r.code, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "COMMITTED\n")) << describe(r);
    EXPECT_TRUE(contains(r.out, "DRIVER Bench b'" + tmp.file("d\\xe9mo.xml") + "'\n")) << describe(r);
    EXPECT_FALSE(contains(r.out, "DECOY")) << describe(r);
    EXPECT_EQ(TempFolder::read(tmp.file("d?mo.xml")), decoyConfig);
    EXPECT_EQ(TempFolder::read(tmp.file("dr?ver.py")), decoyDriver);
}

// A form not made yet is made under the name the session holds: a Latin-1
// session's bytes (not their UTF-8 rendering), in a folder whose name is not
// UTF-8 (not the "?" of a lossy conversion, where a FIFO waits). A second
// run reads it as it is.
TEST_F(QuorvelFileNames, TheFormIsMadeUnderTheNameTheSessionHolds)
{
    const std::string pennark = BIN_DIR "/libPennark.so";
    const std::string leave = kDriveHelpers + std::string(R"py(
def leave():
    wait(lambda: one("^actionExit$") is not None)
    print("window up", flush=True)
    _brellis.invokeMethod(one("^actionExit$"), "trigger()", ())

threading.Thread(target=leave, daemon=True).start()
)py");
    const struct {
        const char* what;
        std::string folder, form;
        std::vector<std::string> otherNames;  // where a lossy conversion would make it
    } cases[] = {
        {"a Latin-1 session value", "l", "\xff\xfe.ui", {"l/\xc3\xbf\xc3\xbe.ui", "l/??.ui"}},
        {"a folder whose name is not UTF-8", "f\xff", "form.ui", {"f\xc3\xbf/form.ui", "f?/form.ui"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = tmp.file(c.folder);
        std::filesystem::create_directories(folder);
        tmp.write(c.folder + "/input.txt", "# nothing received\n");
        tmp.write(c.folder + "/bench.xml", bench("Bench", "./sent.bin"));
        tmp.write(c.folder + "/start.py", leave);
        // A FIFO at the "?" name, which a look at it would wait on, and
        // nothing at the UTF-8 rendering, where nothing may be made.
        const std::string fifo = tmp.file(c.otherNames[1]);
        std::filesystem::create_directories(std::filesystem::path(fifo).parent_path());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const QString ini =
            named(tmp.write(c.folder + "/bench.ini", session("./bench.xml", pennark, "./" + c.form, "./start.py")));
        const std::string form = folder + "/" + c.form;

        std::string made;
        struct stat first {};
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run == 1 ? "first run" : "second run");
            const QuorvelResult r = runQuorvel({"-I", ini}, QByteArray(), {}, QString(), 120000);
            ASSERT_TRUE(r.finished) << describe(r);
            EXPECT_EQ(r.code, 0) << describe(r);
            EXPECT_TRUE(contains(r.out, "window up")) << describe(r);
            EXPECT_FALSE(contains(r.err, "The form ")) << describe(r);
            struct stat info {};
            ASSERT_EQ(::lstat(form.c_str(), &info), 0) << describe(r);
            if (run == 1) {
                made = TempFolder::read(form);
                first = info;
                EXPECT_NE(made.find("<ui version=\"4.0\">"), std::string::npos) << made;
            } else {
                EXPECT_EQ(TempFolder::read(form), made);
                EXPECT_EQ(info.st_mtim.tv_sec, first.st_mtim.tv_sec);
                EXPECT_EQ(info.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
            }
            EXPECT_FALSE(exists(tmp.file(c.otherNames[0])));
            struct stat held {};
            EXPECT_TRUE(::lstat(fifo.c_str(), &held) == 0 && S_ISFIFO(held.st_mode));
        }
    }
}

namespace {

// The interface's bus driver, in both kinds.
struct LogDriver {
    const char* what;
    bool python;
};
const LogDriver kLogDrivers[] = {{"the replay driver", false}, {"the Python driver", true}};

const std::string kLogJob = R"py(import sys, interpreter
bench = interpreter.interface(0)
assert bench.start()
print('LOG', bench.buslogStart(3, FOLDER), flush=True)
bench.setField('Command', 'speed', '4242')
bench.commit()
bench.buslogStop()
)py";

// The job, with the log folder's bytes as Python names them.
std::string logJob(const std::string& folder)
{
    std::string hex;
    for (const unsigned char byte : folder) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return "import os\nFOLDER = os.fsdecode(bytes.fromhex('" + hex + "'))\n" + kLogJob;
}

}  // namespace

// A log started in a folder of its own, whose name is not UTF-8, goes into
// the file the interface made for it under the name it built, whichever
// driver writes it.
TEST_F(QuorvelFileNames, ABusLogGoesIntoTheFileMadeForIt)
{
    for (const LogDriver& d : kLogDrivers) {
        SCOPED_TRACE(d.what);
        tmp.write("input.txt", "# nothing received\n");
        tmp.write("bench.xml", bench("Bench", "./sent.bin"));
        const std::string driver = d.python ? tmp.write("driver.py", pythonDriver("DRIVER")) : BIN_DIR "/libPennark.so";
        const std::string logs = tmp.file(d.python ? "logs-python-\xe9" : "logs-replay-\xe9");
        std::filesystem::create_directories(logs);
        const QString ini = named(tmp.write("bench.ini", session("./bench.xml", driver, "./bench.ui")));
        const QString job = QString::fromStdString(tmp.write("job.py", logJob(logs)));

        const QuorvelResult r = runQuorvel({"-I", ini, "-b", job});
        EXPECT_EQ(r.code, 0) << describe(r);
        EXPECT_TRUE(contains(r.out, "LOG 0\n")) << describe(r);
        const QStringList files = QDir(named(logs)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString() << describe(r);
        EXPECT_TRUE(QRegularExpression("^Bench__\\d{4}(_\\d\\d){5}\\.log$").match(files[0]).hasMatch())
            << files[0].toStdString();
        const std::string log = TempFolder::read(logs + "/" + files[0].toStdString());
        EXPECT_NE(log.find('\n'), std::string::npos) << "no header";
        EXPECT_GT(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
}

// Whether `user` may read `path`: a build in a folder closed to others (a
// checkout under `mktemp -d`) cannot be run as another user. The child only
// switches users and asks.
bool userMayRead(const passwd* user, const char* path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const bool switched = ::setgroups(0, nullptr) == 0 && ::setgid(user->pw_gid) == 0 && ::setuid(user->pw_uid) == 0;
        ::_exit(switched && ::access(path, R_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The user's own empty files at every name the log may get for the next
// minutes: where no other name can be made, the log does not start,
// whichever driver writes it, and every file of the user's keeps its bytes
// and its time. Two such folders: one whose log names are as long as a file
// name may be (nothing numbered fits), and, where this test may switch
// users, a folder the user may not make files in, holding the user's files
// at the names and at the next numbered names.
TEST_F(QuorvelFileNames, ABusLogIsNeverWrittenIntoAUsersFile)
{
    const passwd* nobody = ::getpwnam("nobody");
    const bool switchUser = ::geteuid() == 0 && nobody != nullptr && ::access("/usr/bin/setpriv", X_OK) == 0 &&
                            userMayRead(nobody, BIN_DIR "/libReservedLogFiles.so");
    const struct {
        const char* what;
        std::string name;  // the interface's
        int numbers;       // the user's files at each time's name, "_2", ... up to this
        bool asOtherUser;
        std::string reason;
    } cases[] = {
        // With "__", the time and ".log", 255 bytes.
        {"names at the length limit", std::string(230, 'B'), 1, false, "File name too long"},
        {"a folder the user may not make files in", "Bench", 3, true, "Permission denied"},
    };
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    int n = 0;
    for (const auto& c : cases) {
        if (c.asOtherUser && !switchUser) {
            std::printf("(%s: skipped, this test cannot run the program as another user)\n", c.what);
            continue;
        }
        for (const LogDriver& d : kLogDrivers) {
            SCOPED_TRACE(std::string(c.what) + ", " + d.what);
            const std::string folder = tmp.file("case" + std::to_string(++n));
            std::filesystem::create_directories(folder + "/home");
            const std::string logs = folder + "/logs";
            std::filesystem::create_directories(logs);
            tmp.write("case" + std::to_string(n) + "/input.txt", "# nothing received\n");
            tmp.write("case" + std::to_string(n) + "/bench.xml", bench(c.name, "./sent.bin"));
            const std::string driver = d.python ? tmp.write("case" + std::to_string(n) + "/driver.py",
                                                            pythonDriver("DRIVER"))
                                                : BIN_DIR "/libPennark.so";
            const QDateTime now = QDateTime::currentDateTime();
            std::vector<std::string> users;
            for (int second = -2; second <= 300; ++second) {
                const std::string stem = logs + "/" + c.name + "__" + NewLogFile::stamp(now.addSecs(second)).toStdString();
                for (int number = 1; number <= c.numbers; ++number) {
                    users.push_back(stem + (number == 1 ? "" : "_" + std::to_string(number)) + ".log");
                    const int fd = ::open(users.back().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                    ASSERT_GE(fd, 0) << users.back();
                    ASSERT_EQ(::futimens(fd, old), 0);
                    if (c.asOtherUser)
                        ASSERT_EQ(::fchown(fd, nobody->pw_uid, nobody->pw_gid), 0);
                    ::close(fd);
                }
            }
            const QString ini = named(tmp.write("case" + std::to_string(n) + "/bench.ini",
                                                session("./bench.xml", driver, "./bench.ui")));
            const QString job = QString::fromStdString(tmp.write("case" + std::to_string(n) + "/job.py", logJob(logs)));
            QStringList launcher;
            if (c.asOtherUser) {
                // Everything is the user's but the log folder, which stays
                // root's and closed to others.
                for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
                    if (entry.path().parent_path() != logs && entry.path() != logs)
                        ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
                ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
                ASSERT_EQ(::chmod(logs.c_str(), 0755), 0);
                launcher = QStringList{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
            }

            const QuorvelResult r = runQuorvel({"-I", ini, "-b", job}, QByteArray(),
                                               {{"HOME", named(folder + "/home")}, {"XDG_CONFIG_HOME", QString()}},
                                               QString(), 60000, launcher);
            EXPECT_EQ(r.code, 0) << describe(r);
            EXPECT_TRUE(contains(r.out, "LOG 2\n")) << describe(r);
            EXPECT_TRUE(contains(r.err, " not opened: " + c.reason)) << describe(r);
            for (const std::string& user : users) {
                struct stat info {};
                ASSERT_EQ(::lstat(user.c_str(), &info), 0) << user;
                EXPECT_EQ(info.st_size, 0) << user;
                EXPECT_EQ(info.st_mtim.tv_sec, old[1].tv_sec) << user;
            }
            EXPECT_EQ(QDir(named(logs)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), int(users.size()));
        }
    }
}
