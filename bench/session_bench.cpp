// Building a large session: 20 interfaces of 200 messages x 10 fields, each
// over the dummy replay driver, read from a generated session file. One
// iteration per run: a session is never freed, and the managers are
// process-wide.

#include <benchmark/benchmark.h>

#include "TevlinMainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Together these give 20 x 200 = 4,000 messages and 40,000 fields for one build.
constexpr int kInterfaces = 20;
constexpr int kMessages = 200;
constexpr int kFields = 10;

// The index changes only the description's name and its output file, so every interface costs the
// same to parse. The stream is declared after the file and so destroyed first, which flushes its
// buffer while the file is still open.
void writeDescription(const QString& path, int index)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QTextStream out(&file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drevik name=\"Bench" << index << "\" version=\"1\">\n"
        << "  <lowlevel><config input=\"./in.txt\" output=\"./out" << index << ".bin\"/></lowlevel>\n  <hilevel>\n";
    for (int m = 0; m < kMessages; ++m) {
        // Ids run from 1 to 200, and odd m are marked tx, which splits the messages 100 to 100.
        // The width of 160 bits is exactly filled by the fields: the last starts at 9 * 16 = 144.
        out << "    <message name=\"M" << m << "\" id=\"" << m + 1 << "\" width=\"" << kFields * 16 << "\""
            << (m % 2 ? " iotype=\"tx\"" : "") << ">\n";
        for (int f = 0; f < kFields; ++f)
            out << "      <field name=\"f" << f << "\" type=\"ushort\" offset=\"" << f * 16 << "\" width=\"16\"/>\n";
        out << "    </message>\n";
    }
    out << "  </hilevel>\n</drevik>\n";
}

void BM_BuildSession(benchmark::State& state)
{
    QTemporaryDir folder;
    QFile(folder.filePath("in.txt")).open(QIODevice::WriteOnly);
    QFile ini(folder.filePath("bench.ini"));
    ini.open(QIODevice::WriteOnly);
    QTextStream text(&ini);
    text << "[Globals]\nInterfaceSize=" << kInterfaces << "\n";
    for (int i = 0; i < kInterfaces; ++i) {
        writeDescription(folder.filePath(QString("icd%1.xml").arg(i)), i);
        text << "[Interface_" << i << "]\nConfigFile=./icd" << i << ".xml\nBusDriver=" << PENNARK_LIBRARY_PATH
             << "\nUiFile=./ui" << i << ".ui\n";
    }
    // The stream buffers its text, so it must be flushed before the file is closed or the last
    // sections would not reach the disk.
    text.flush();
    ini.close();
    TevlinMainWindow* window = nullptr;
    // The build's progress lines go nowhere while it is timed.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    for (auto _ : state)
        window = new TevlinMainWindow(QFileInfo(folder.filePath("bench.ini")), nullptr);
    // Lines still buffered must go out while stdout is the null device; after the next call they
    // would land in the benchmark's own output.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(null);
    // The window is set here because the registration fixes one iteration.
    if (window->getErrorCount() != 0)
        state.SkipWithError(window->getErrorText().toStdString().c_str());
    state.counters["interfaces"] = static_cast<double>(window->getInterfaceTable().size());
}
BENCHMARK(BM_BuildSession)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
