#pragma once

// A whole interface over the Pennark dummy driver, assembled as the main
// program assembles it, for the end-to-end tests: a description copied into a
// temporary folder and read through the Qt layer's factory, the driver library
// loaded by path, a driver made and bound to the handler with its bus
// object, and (when asked) the generated form loaded and bound. Every file
// lives in the temporary folder.
//
// A test fixture derives from it (its members are then the fixture's) and
// calls the steps in order from SetUp, each inside ASSERT_NO_FATAL_FAILURE:
// begin(), copyDescription(), writeInput(), loadDriverLibrary(),
// openInterface(), openForm(). Its own objects that watch the handler
// register between the steps where they belong.
//
// TearDown undoes it in this order, its own clean-up in between: stopBus()
// (the driver's clock stops first), closeForm() (the binder goes before its
// window), closeInterface() (the bus object's UI, then the driver, then the
// bus object, then the handler with its messages and fields), and finish()
// (the message-box seam back, the current folder checked unchanged).

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GenericBusObject.h"
#include "ICDItemRelease.h"
#include "ICDUiBusObject.h"
#include "QDrevik.h"
#include "QICDAbstractFactory.h"
#include "QICDMessageBox.h"
#include "QICDObjectHandler.h"
#include "genericBusInterface.h"

class PennarkBench {
public:
    using CreateFn = GenericDriver* (*)();
    using DestroyFn = int (*)(GenericDriver*);

    // How the handler goes: with the messages and fields its factory made,
    // or alone.
    enum class Items { Released, Kept };

    // The program's one application object, named by the first caller.
    static QApplication& applicationNamed(const char* name)
    {
        static int argc = 1;
        static std::string stored = name;
        static char* argv[] = {stored.data(), nullptr};
        static QApplication instance(argc, argv);
        return instance;
    }

    explicit PennarkBench(const char* applicationName) : application(applicationNamed(applicationName)) {}
    PennarkBench(const PennarkBench&) = delete;
    PennarkBench& operator=(const PennarkBench&) = delete;

    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Whether `wanted` appears in `text` in order, other bytes between allowed.
    static bool holdsInOrder(const QByteArray& text, const QByteArray& wanted)
    {
        int next = 0;
        for (char byte : text)
            if (next < wanted.size() && byte == wanted[next])
                ++next;
        return next == wanted.size();
    }

    // Notes the current folder, which the bench must leave as it found it.
    void begin()
    {
        _start_folder = QDir::currentPath();
        ASSERT_TRUE(tmp.isValid());
    }

    // Message boxes are counted in `boxes` (finish() expects none).
    void countBoxes()
    {
        _previous_warning = QICDMessageBox::setWarningFunction(
            [this](QWidget*, const QString&, const QString&) { ++boxes; });
        _warning_set = true;
    }
    // Any dialog fails the test.
    void failOnDialogs()
    {
        _previous_dialog = QICDMessageBox::setDialogFunction([](const QICDMessageBox::Dialog& d) {
            ADD_FAILURE() << "box: " << d.text.toStdString();
            return QICDMessageBox::Answer();
        });
        _dialog_set = true;
    }

    // The test data's description, copied into the temporary folder.
    void copyDescription(const QString& name)
    {
        description = tmp.filePath(name);
        ASSERT_TRUE(QFile::copy(TEST_DATA_DIR "/" + name, description));
    }

    // The records the driver replays from its next binding on.
    void writeInput(const QString& name, const QByteArray& records)
    {
        QFile input(tmp.filePath(name));
        ASSERT_TRUE(input.open(QIODevice::WriteOnly | QIODevice::Truncate));
        input.write(records);
    }

    void loadDriverLibrary()
    {
        library.setFileName(PENNARK_LIBRARY_PATH);
        ASSERT_TRUE(library.load()) << library.errorString().toStdString();
        create = reinterpret_cast<CreateFn>(library.resolve("CreateGenericDriver"));
        destroy = reinterpret_cast<DestroyFn>(library.resolve("DestroyGenericDriver"));
        ASSERT_TRUE(create && destroy);
    }

    // The handler read from the description, a driver bound to it.
    void openInterface()
    {
        handler = std::make_unique<QDrevik>("");
        ASSERT_TRUE(handler->parseXMLConfig(description.toStdString(), &factory)) << handler->getparseXMLError();
        driver = create();
        ASSERT_NE(driver, nullptr);
        bus = std::make_unique<GenericBusObject>(driver);
        ASSERT_TRUE(bus->parseXMLConfig(description.toStdString(), handler.get()));
        ASSERT_TRUE(bus->bind(handler.get()));
        busUi = std::make_unique<ICDUiBusObject>(bus.get(), handler.get());
    }

    // The generated form (written as `uiName` in the temporary folder),
    // loaded into a window and bound to the handler.
    void openForm(const QString& uiName)
    {
        window = std::make_unique<QWidget>();
        binder = std::make_unique<QICDObjectHandler>(handler.get(), nullptr);
        binder->uiFile = tmp.filePath(uiName);
        ASSERT_TRUE(binder->setupUi(window.get()));
        ASSERT_TRUE(binder->connectUi());
    }

    void stopBus()
    {
        if (bus)
            bus->stop();
    }
    void closeForm()
    {
        binder.reset();
        window.reset();
    }
    void closeInterface(Items items = Items::Released)
    {
        busUi.reset();
        if (driver)
            destroy(driver);
        driver = nullptr;
        bus.reset();
        if (handler && items == Items::Released)
            icd_delete_handler_and_items(std::move(handler));
        handler.reset();
    }
    void finish()
    {
        if (_warning_set)
            QICDMessageBox::setWarningFunction(_previous_warning);
        if (_dialog_set)
            QICDMessageBox::setDialogFunction(_previous_dialog);
        EXPECT_EQ(QDir::currentPath(), _start_folder);
        if (_warning_set) {
            EXPECT_EQ(boxes, 0);
        }
    }

    QApplication& application;  // before any widget
    QTemporaryDir tmp;
    QString description, output;
    QLibrary library;
    CreateFn create = nullptr;
    DestroyFn destroy = nullptr;
    QICDAbstractFactory factory;
    std::unique_ptr<QDrevik> handler;
    GenericDriver* driver = nullptr;
    std::unique_ptr<GenericBusObject> bus;
    std::unique_ptr<ICDUiBusObject> busUi;
    std::unique_ptr<QWidget> window;
    QWidget panel;  // the main window's panel, which gates the form's refresh
    std::unique_ptr<QICDObjectHandler> binder;
    int boxes = 0;

private:
    QString _start_folder;
    bool _warning_set = false, _dialog_set = false;
    QICDMessageBox::WarningFunction _previous_warning;
    QICDMessageBox::DialogFunction _previous_dialog;
};
