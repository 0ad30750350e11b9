// The README's run command on the bundled demo, run as written from the
// repository root (after the set-up step), against this build.

#include <gtest/gtest.h>

#include <QFile>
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
    QFile file(sent);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Command.setpoint = 500 as a 16-bit little-endian field.
    EXPECT_EQ(file.readAll(), QByteArray("\xF4\x01", 2));
}

} // namespace
