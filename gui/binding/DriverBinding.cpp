/*
 * Binding runs in two stages: first the create and destroy functions are found, then one driver is
 * made and set up with them. The path's suffix picks the source, either the proxy's functions
 * linked into the program or those resolved from a library whose version text must match. Both
 * lead into the same steps: create the driver, wrap it in a bus object, parse the description. The
 * caller's result is filled only once all of that has succeeded.
 */
#include "DriverBinding.h"

#include "Drevik.h"
#include "GenericBusObject.h"
#include "LibrarySearchPath.h"
#include "ProxyPythonBusDriver.h"
#include "PythonPluginSeam.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <cstdio>

const std::string& hostDriverAPIVersion()
{
    // Built once on the first call, so the returned reference stays valid for later callers.
    static const std::string version(GENERIC_DRIVER_API_VERSION);
    return version;
}

namespace {

struct DriverEntries {
    CreateGenericDriverFn create = nullptr;
    DestroyGenericDriverFn destroy = nullptr;
};

// One entry point of a library; the loader's text when it cannot be had.
QFunctionPointer resolveSymbol(QLibrary& library, const char* name, QString* loaderError)
{
    // The first lookup loads the library; later lookups through the same object find it loaded and
    // go straight to resolving.
    if (!library.isLoaded() && !library.load()) {
        *loaderError = library.errorString();
        return nullptr;
    }
    QFunctionPointer symbol = library.resolve(name);
    if (symbol == nullptr)
        *loaderError = QString("Cannot resolve symbol \"%1\" in %2").arg(name, library.fileName());
    return symbol;
}

// Loads a driver library by path; it stays loaded for the life of the
// process.
bool resolveLibrary(const QString& driverPath, DriverEntries* entries, QString* error)
{
    const QString folder = QFileInfo(driverPath).absolutePath();
    QCoreApplication::addLibraryPath(folder);
    addLibrarySearchPath(folder.toLocal8Bit().toStdString());

    // By its absolute path: a bare name would make the loader search its own
    // folders instead of the current one.
    QLibrary library(QFileInfo(driverPath).absoluteFilePath());
    QString loaderError;
    auto create = reinterpret_cast<CreateGenericDriverFn>(resolveSymbol(library, "CreateGenericDriver", &loaderError));
    // Each lookup runs only if the one before it succeeded, so the error text is that of the first
    // failure, and a null version function stands for a failure of any of the three.
    auto destroy = create ? reinterpret_cast<DestroyGenericDriverFn>(
                                resolveSymbol(library, "DestroyGenericDriver", &loaderError))
                          : nullptr;
    auto version = destroy ? reinterpret_cast<GetGenericDriverAPIVersionFn>(
                                 resolveSymbol(library, "GetGenericDriverAPIVersion", &loaderError))
                           : nullptr;
    if (version == nullptr) {
        *error = QString("Cannot resolve symbol: %1\n").arg(loaderError);
        return false;
    }
    const std::string theirs = version();
    // The texts must be equal character for character: "1.0" and "1.0.0" would not match.
    if (theirs != hostDriverAPIVersion()) {
        *error = QString("Mismatching api version for bus driver %1 ( current %2 while bus %3)")
                     .arg(driverPath, QString::fromStdString(hostDriverAPIVersion()), QString::fromStdString(theirs));
        return false;
    }
    entries->create = create;
    entries->destroy = destroy;
    return true;
}

} // namespace

bool bindBusDriver(const QString& driverPath, const QString& descriptionPath, Drevik* handler,
                   BoundDriver* bound, QString* error)
{
    qInfo("%s", qPrintable("Bus Driver:: " + driverPath));
    error->clear();
    if (!QFileInfo::exists(driverPath)) {
        *error = "BusDriver file does not exists\n";
        return false;
    }
    // The comparison is case-sensitive and looks at the last suffix only: "a.b.py" is a script,
    // "a.PY" is treated as a library.
    const bool script = QFileInfo(driverPath).suffix() == "py";
    DriverEntries entries;
    if (script) {
        PythonPluginSeam::insertPythonDriverHandler(handler);
        std::printf("INFO:: BusDriver for '%s' is python ... \n", handler->getName().c_str());
        std::fflush(stdout);
        entries.create = &ProxyPythonBusDriverNS::CreateGenericDriver;
        entries.destroy = &ProxyPythonBusDriverNS::DestroyGenericDriver;
    } else if (!resolveLibrary(driverPath, &entries, error)) {
        return false;
    }

    GenericDriver* driver = entries.create();
    if (driver == nullptr)
        return false;
    auto* bus = new GenericBusObject(driver);
    bool ok = bus->parseXMLConfig(QFile::encodeName(descriptionPath).toStdString(), handler);
    // The script reports its errors through the equipment the description
    // gave the driver, so it runs only after that.
    if (ok && script)
        ok = static_cast<ProxyPythonBusDriver*>(driver)->loadPythonFile(QFile::encodeName(driverPath).toStdString());
    if (!ok) {
        *error = QString("Cannot connect to bus parsing : %1\n").arg(descriptionPath) + "Detail:\n" +
                 QString::fromUtf8(handler->getBusErrorNotitication().c_str());
        // The bus object was built around the driver, so it goes first, and the driver is then
        // destroyed by the function paired with its creator.
        delete bus;
        entries.destroy(driver);
        return false;
    }
    bound->bus = bus;
    bound->destroy = entries.destroy;
    bound->driver = driver;
    return true;
}
