/*
 * Makes loggers and keeps their pointers in one process-wide list behind a mutex, so that threads
 * may create and destroy loggers at the same time.
 */
#include "BusLogger.h"
#include "LoggerRegistry.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct LoggerRegistry {
    std::mutex mutex;
    std::vector<BusLogger*> loggers;
};

LoggerRegistry& registry() {
    // Never destroyed: a driver thread may still log while the process exits.
    static auto* instance = new LoggerRegistry;
    return *instance;
}

}  // namespace

void rememberLogger(BusLogger* logger) {
    LoggerRegistry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.loggers.push_back(logger);
}

void forgetLogger(BusLogger* logger) {
    LoggerRegistry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    // Matches by address alone, so a pointer that is not in the list leaves it unchanged.
    reg.loggers.erase(std::remove(reg.loggers.begin(), reg.loggers.end(), logger),
                      reg.loggers.end());
}

IGenericLoggerInterface* CreateLogger(void* owner) {
    auto* logger = new BusLogger(owner);
    rememberLogger(logger);
    return logger;
}
