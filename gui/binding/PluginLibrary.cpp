/*
 * Fills the create and destroy functions of a plug-in and leaves calling them to the caller. A
 * script gets the proxy's pair at once, while a library must load, offer three entry points and
 * report the host's version text before its pair is handed over.
 */
#include "PluginLibrary.h"

#include "LibrarySearchPath.h"
#include "PythonPluginSeam.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

bool loadPluginEntries(const QString& path, const std::string& hostVersion, PluginEntries* entries, QString* error)
{
    if (QFileInfo(path).suffix() == "py") {
        QString reason;
        if (!PythonPluginSeam::pluginScriptEntries(&entries->create, &entries->destroy, &reason)) {
            *error = QString("Cannot load symbol: %1\n").arg(reason);
            return false;
        }
        return true;
    }
    const QString folder = QFileInfo(path).absolutePath();
    addLibrarySearchPath(folder.toLocal8Bit().toStdString());
    QCoreApplication::addLibraryPath(folder);

    // Stays loaded for the life of the process.
    QLibrary library(QFileInfo(path).absoluteFilePath());
    if (!library.load()) {
        *error = QString("Cannot load symbol: %1\n").arg(library.errorString());
        return false;
    }
    QString loaderError;
    // Captures by reference, so a failed lookup leaves its message in the error text declared
    // above.
    const auto resolve = [&](const char* name) {
        QFunctionPointer symbol = library.resolve(name);
        if (symbol == nullptr)
            loaderError = QString("Cannot resolve symbol \"%1\" in %2").arg(name, library.fileName());
        return symbol;
    };
    auto create = reinterpret_cast<onCreateFn>(resolve("onCreate"));
    // A missing function skips the later lookups: without onCreate, neither of the others is tried
    // and the message names onCreate.
    auto destroy = create ? reinterpret_cast<onDestroyFn>(resolve("onDestroy")) : nullptr;
    auto version = destroy ? reinterpret_cast<getPluginAPIVersionFn>(resolve("getPluginAPIVersion")) : nullptr;
    if (version == nullptr) {
        *error = QString("Cannot load symbol: %1\n").arg(loaderError);
        return false;
    }
    const std::string theirs = version();
    if (theirs != hostVersion) {
        *error = QString("Mismatching api version for plugin %1 ( current %2 while plugin %3)")
                     .arg(path, QString::fromStdString(hostVersion), QString::fromStdString(theirs));
        return false;
    }
    // Reached only after the version check, so a refused library leaves the caller's entries
    // unchanged.
    entries->create = create;
    entries->destroy = destroy;
    return true;
}
