// The README's run command on the bundled demo, run as written from the
// repository root (after the set-up step), against this build.

#include <gtest/gtest.h>

#include <QFile>
#include <QSaveFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <string>

namespace {

TEST(QuorvelDemo, RunCommandEndsWithTheJobsChecksPassed)
{
    const QString buildDir = QFileInfo(QString(BIN_DIR)).absolutePath();
    const QString sent = QString(BIN_DIR) + "/examples/demo/sent.bin";
    QFile::remove(sent);
    // The user's own change to the demo session (as a GUI run's window
    // geometry or a saved automations key would be) survives the build that
    // demo.sh runs; the session goes back as it was at the end.
    const QString session = QString(BIN_DIR) + "/examples/demo/demo.ini";
    QFile ini(session);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray before = ini.readAll();
    ini.close();
    const QByteArray changed = before + "\n; the user's own line\n";
    // Written whole and renamed into place, so a test reading the demo
    // session meanwhile never sees it half written.
    const auto replaceSession = [&session](const QByteArray& bytes) {
        QSaveFile file(session);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    };
    ASSERT_TRUE(replaceSession(changed));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(SOURCE_DIR);
    process.start("bash", {"scripts/demo.sh", buildDir});
    ASSERT_TRUE(process.waitForFinished(300000));
    const std::string out = process.readAllStandardOutput().toStdString();
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << out << err;
    const std::string parts[] = {
        std::string(76, '*') + "\n** Date   :  ",
        "** Session:  demo ",
        "End initPython\n",
        std::string(43, '*') + "\n* Script  : job.py\n",
        "read back Status.level = 42, Status.temperature = -3\n",
        "committed Command.setpoint = 500\n",
        "demo job: all checks passed\n",
        "[[~]] BEGIN\n",
        "[[~]] END\n",
        "Demo run ended with exit code 0.",
    };
    for (const std::string& part : parts)
        EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), changed) << "the build copied the demo session over the user's";
    ini.close();
    EXPECT_TRUE(replaceSession(before));
    QFile file(sent);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Command.setpoint = 500 as a 16-bit little-endian field.
    EXPECT_EQ(file.readAll(), QByteArray("\xF4\x01", 2));
}

} // namespace
