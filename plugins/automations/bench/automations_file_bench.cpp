// The automations file of a session with 1,000 ramp records (100 periodic
// messages x 10 fields): read into the manager and applied, run, and
// written back. Targets: read + apply under 2 s, run under 0.5 s, write
// under 0.5 s.
//
// Every step prints progress lines on standard output; they go to
// /dev/null while the figures are taken.
//
//     automations_file_bench                  the figures, on 100 messages
//     automations_file_bench --messages=5     a smoke run on 50 records

#include <benchmark/benchmark.h>

#include "BenchOptions.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Drevik.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "ICDPlainFactory.h"
#include "QAutomationsManager.h"

namespace {

int g_messages = 100;  // --messages: a record on each of their fields

struct Session {
    static constexpr unsigned int kFields = 10;

    Session() : handler("ramps")
    {
        QByteArray records;
        for (int id = 1; id <= g_messages; ++id) {
            const std::string name = "message " + std::to_string(id);
            messages.emplace_back(factory.new_ICDMessage(id, name, kFields * 16, false, false));
            ICDMessage* message = messages.back().get();
            message->setUsPeriodTime(3600u * 1000000u);  // never sends by itself
            for (unsigned int i = 0; i < kFields; ++i) {
                const std::string field = "f" + std::to_string(i);
                fields.emplace_back(factory.new_ICDUnsignedShortMessageField(i * 16, 16, field, 0, 60000, 1, 0, false));
                fields.back()->setType("ushort");
                message->addMessageField(fields.back().get());
                records += "<ICDObject enabled=\"true\" field=\"" + QByteArray::fromStdString(field) +
                           "\" drevik=\"ramps\" message=\"" + QByteArray::fromStdString(name) +
                           "\" type=\"AutoIncrement\"><Attributes><Attribute Name=\"Start\">0</Attribute>"
                           "<Attribute Name=\"Stop\">50000</Attribute><Attribute Name=\"Step\">1</Attribute>"
                           "<Attribute Name=\"Clock cycles\">1</Attribute></Attributes></ICDObject>\n";
            }
            handler.addMessage(message);
        }
        QFile file(folder.filePath("automations.xml"));
        file.open(QIODevice::WriteOnly);
        file.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ICDObjects>\n" + records + "</ICDObjects>\n");
        file.close();
        settings = std::make_unique<QSettings>(folder.filePath("session.ini"), QSettings::IniFormat);
        settings->setValue("Automations/Script", "automations.xml");
        qApp->setProperty("INI", QVariant::fromValue(settings.get()));
    }

    QTemporaryDir folder;
    std::unique_ptr<QSettings> settings;
    ICDPlainFactory factory;
    std::vector<std::unique_ptr<ICDMessage>> messages;
    std::vector<std::unique_ptr<ICDGenericMessageField>> fields;
    Drevik handler;  // destroyed before the items: it stops its dispatcher
};

std::unique_ptr<Session> g_session;

// Standard output (the trace lines of every record) to /dev/null for a scope.
struct Quiet {
    Quiet()
    {
        std::cout.flush();
        std::fflush(stdout);
        saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~Quiet()
    {
        std::cout.flush();
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
    }
    int saved = -1;
};

std::unique_ptr<QAutomationsManager> loaded()
{
    auto manager = std::make_unique<QAutomationsManager>(QList<Drevik*>{&g_session->handler});
    manager->read();
    manager->apply();
    return manager;
}

void BM_ReadAndApply(benchmark::State& state)
{
    Quiet quiet;
    for (auto _ : state) {
        std::unique_ptr<QAutomationsManager> manager = loaded();
        state.PauseTiming();
        manager.reset();
        // What the program's event loop would have done meanwhile.
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadAndApply)->Unit(benchmark::kMillisecond);

void BM_Run(benchmark::State& state)
{
    Quiet quiet;
    std::unique_ptr<QAutomationsManager> manager = loaded();
    for (auto _ : state)
        manager->run();
}
BENCHMARK(BM_Run)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state)
{
    Quiet quiet;
    std::unique_ptr<QAutomationsManager> manager = loaded();
    for (auto _ : state)
        benchmark::DoNotOptimize(manager->write());
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    takeBenchOptions(argc, argv, {{"--messages=", &g_messages}});
    if (g_messages < 1) {
        std::fprintf(stderr, "automations_file_bench: --messages must be at least 1\n");
        return 1;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_session = std::make_unique<Session>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qApp->setProperty("INI", QVariant());
    g_session.reset();
    return 0;
}
