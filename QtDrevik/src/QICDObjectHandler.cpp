#include "QICDObjectHandler.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QResource>
#include <QTimer>
#include <QUiLoader>
#include <QWidget>

#include <algorithm>
#include <iostream>
#include <vector>

#include "Drevik.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "FileKeeper.h"
#include "ICDMessage.h"
#include "QICDFieldSpinBox.h"
#include "QICDFormWriter.h"
#include "QICDMessageBox.h"
#include "QICDNameIndex.h"
#include "QICDObjectMessage.h"
#include "QICDObjectMessageField.h"
#include "WholeFileSave.h"
#include "pathutils.h"

#include <unistd.h>

namespace {

constexpr int kRefreshPeriodMs = 50;

// Makes a folder current for its lifetime and then restores the one before,
// whatever way the scope is left.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString& folder) : _saved(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~CurrentFolder() { QDir::setCurrent(_saved); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    QString _saved;
};

// The compiled resource file beside a form: "<base>.rc" or "<base>.rcc"
// (any case), the ".rc" one first. Empty when there is none. Only visible,
// regular files count.
QString findCompiledResource(const QDir& folder, const QString& baseName)
{
    const QStringList candidates{QString("%1.rcc").arg(baseName), QString("%1.rc").arg(baseName)};
    std::cout << "Looking for compiled resource named ";
    for (const QString& candidate : candidates)
        std::cout << candidate.toStdString() << " or ";
    std::cout << "\nIn order to be loaded it must exists the binary converted file ( rcc -binary )." << std::endl;

    // Compared by hand rather than as name filters, so that a form name
    // holding wildcard characters is taken literally.
    const QStringList entries =
        folder.entryList(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& entry : entries)
        for (const QString& candidate : candidates)
            if (entry.compare(candidate, Qt::CaseInsensitive) == 0)
                return folder.absoluteFilePath(entry);
    return QString();
}

void registerCompiledResource(const QString& folder, const QString& path)
{
#if QT_DEPRECATED_SINCE(5, 13)
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QResource::addSearchPath(folder);
    QT_WARNING_POP
#else
    Q_UNUSED(folder);
#endif
    // Registered for the life of the process.
    const bool registered = QResource::registerResource(path, "/");
    std::cout << "Binary resource " << path.toStdString() << (registered ? " " : " NOT ") << "loaded."
              << std::endl;
}

}  // namespace

QICDObjectHandler::QICDObjectHandler(Drevik* handler, QObject* parent)
    : QObject(parent), handler(handler), _refresh_timer(new QTimer(this)), _rest_timer(new QTimer(this))
{
    if (handler)
        handler->registerUiObject(this);
    _refresh_timer->setInterval(kRefreshPeriodMs);
    connect(_refresh_timer, &QTimer::timeout, this, &QICDObjectHandler::onRefreshTime);
    _rest_timer->setSingleShot(true);
    connect(_rest_timer, &QTimer::timeout, this, &QICDObjectHandler::onRefreshTime);
    if (handler) {
        // Any thread, under the handler's lock: it only posts to the GUI
        // thread, and never waits. With the binder as context, a notice
        // still queued when the binder goes is dropped with it.
        handler->setShownChangeListener([this] {
            if (!_paced.load())
                QMetaObject::invokeMethod(this, [this] { onShownChange(); }, Qt::QueuedConnection);
        });
    }
    QLocale::setDefault(QLocale(QLocale::C, QLocale::AnyCountry));
}

QICDObjectHandler::~QICDObjectHandler()
{
    // Before the timers go: once these return neither the dispatcher nor a
    // marking thread calls the binder again.
    if (handler) {
        handler->setShownChangeListener(nullptr);
        handler->unregisterUiObject(this);
    }
}

bool QICDObjectHandler::setupUi(QWidget* parent)
{
    _form_parent = parent;
    const QFileInfo formInfo(uiFile);
    // A FIFO, a socket or a device is never opened (a FIFO would keep the
    // window waiting for a writer): looked at by its kind first.
    const std::string kind =
        formInfo.isDir() ? std::string() : ICDUtils::notARegularFile(QFile::encodeName(uiFile).toStdString());
    const bool folder = formInfo.isDir();
    const bool fromMemory = folder || !kind.empty();  // the default form, never saved
    bool told = false;  // a form that could not be written was told of
    // What a save of it killed half-way left is put right before it is read.
    if (!fromMemory && formInfo.exists())
        FileKeeper::recover(uiFile, "form");
    if (!kind.empty()) {
        tell(QString("The form %1 could not be read: it is %2: the interface's default form is shown, not saved")
                 .arg(uiFile, QString::fromStdString(kind)));
        told = true;
    } else if (folder) {
        // Nothing can be written there: the interface still gets its form.
        tell(QString("The form %1 is a folder, not a file: the interface's default form is shown, not saved")
                 .arg(uiFile));
        told = true;
    } else if (!formInfo.exists()) {
        told = !writeDefaultForm();
    } else if (formInfo.isFile() && formInfo.size() == 0) {
        // Nothing of the user's to lose: as if it were missing.
        std::cerr << QString("The form %1 is empty: the interface's default form is written in its place")
                         .arg(uiFile)
                         .toStdString()
                  << std::endl;
        told = !writeDefaultForm();
    }

    const QString formPath = formInfo.absoluteFilePath();
    const QString formFolder = formInfo.absolutePath();
    CurrentFolder current(formFolder);
    QElapsedTimer stopwatch;
    stopwatch.start();

    const QString resource = findCompiledResource(QDir(formFolder), formInfo.completeBaseName());
    if (!resource.isEmpty()) {
        registerCompiledResource(formFolder, resource);
        std::cout << resource.toStdString() << " resource loaded in " << stopwatch.elapsed() << " mSec"
                  << std::endl;
        stopwatch.restart();
    }

    // Opened by its absolute path: a relative uiFile names the file as seen
    // from the folder current before, not from the form folder.
    QICDFormLoader loader;
    loader.setWorkingDirectory(QDir(formFolder));
    QString why;
    _form = loadForm(&loader, formPath, fromMemory, &why);
    std::cout << uiFile.toStdString() << " loaded in " << stopwatch.elapsed() << " mSec" << std::endl;
    if (!_form && !told && formInfo.exists())
        tell(QString("Could not load the form %1: %2").arg(uiFile, why));
    return _form != nullptr;
}

// The form file at `path`, or for a folder (or any name that is no regular
// file) the default form from memory;
// null, with the reason, when there is none.
QWidget* QICDObjectHandler::loadForm(QUiLoader* loader, const QString& path, bool folder, QString* why)
{
    QWidget* form = nullptr;
    if (folder) {
        if (!handler)
            return nullptr;
        QByteArray document = QByteArray::fromStdString(defaultForm());
        QBuffer buffer(&document);
        buffer.open(QIODevice::ReadOnly);
        form = loader->load(&buffer, _form_parent);
    } else {
        // Checked on what was opened, so that a name changed since the
        // look at its kind cannot make the window wait.
        std::string refused;
        const int fd = ICDUtils::openRegularForReading(QFile::encodeName(path).toStdString(), &refused);
        QFile file;
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (fd >= 0)
                ::close(fd);
            *why = fd < 0 ? QString::fromStdString(refused) : file.errorString();
            return nullptr;
        }
        form = loader->load(&file, _form_parent);
    }
    if (!form)
        *why = loader->errorString().isEmpty() ? QString("it holds no form") : loader->errorString();
    return form;
}

std::string QICDObjectHandler::defaultForm() const
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n" + handler->getDefaultUi() +
           "</ui>\n";
}

bool QICDObjectHandler::writeDefaultForm()
{
    qDebug().noquote() << "opening for write mode " + uiFile;
    if (!handler)
        return false;
    // Written whole or not at all: a half-written form would be found on the
    // next start and never be regenerated.
    const std::string document = defaultForm();
    QString why;
    if (WholeFileSave::save(uiFile, document.data(), static_cast<qint64>(document.size()), &why))
        return true;
    tell(QString("Could not write the form %1: %2").arg(uiFile, why));
    return false;
}

// A form the interface cannot have as asked: on the error stream, and in a
// box when somebody is at the screen (otherwise the line is all).
void QICDObjectHandler::tell(const QString& text)
{
    std::cerr << text.toStdString() << std::endl;
    if (!QICDMessageBox::nobodyToAnswer())
        QICDMessageBox::warning(_form_parent, "Warning", text);
}

QWidget* QICDObjectHandler::getUi() const { return _form; }

bool QICDObjectHandler::connectUi()
{
    if (!handler || !_form)
        return false;
    if (!replaceOutdatedForm())
        return false;
    bindMessages();
    // Whatever was set before the form was bound is shown at rest too.
    onShownChange();
    return true;
}

QString QICDObjectHandler::freeBackupPath(const QString& formVersion) const
{
    const QString path = uiFile + "_ver_" + formVersion;
    QString candidate = path;
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = path + "_" + QString::number(n);
    return candidate;
}

// False only when a replacement form was needed and could not be loaded.
bool QICDObjectHandler::replaceOutdatedForm()
{
    const QString formVersion = _form->whatsThis();
    const QString handlerVersion = QString::fromStdString(handler->getVersion());
    if (formVersion == handlerVersion)
        return true;

    // A backup of an earlier mismatch may hold the plain backup name already;
    // the old form then goes under the next free numbered name, so it is
    // neither lost nor loaded again as if it were new.
    const QString backup = freeBackupPath(formVersion);
    QICDMessageBox::warning(_form_parent, "Warning",
                            QString("Mismatching between handler version %1 and ui version %2\n"
                                    ".Going to save the previous ui in %3 and generate a new one")
                                .arg(handlerVersion, formVersion, backup));
    if (!QFile::rename(uiFile, backup)) {
        // Keep and bind the old form rather than reload it as if it were new.
        const QString text = QString("Could not save the previous ui in %1: the ui %2 is kept as it is")
                                 .arg(backup, uiFile);
        std::cerr << text.toStdString() << std::endl;
        QICDMessageBox::warning(_form_parent, "Warning", text);
        return true;
    }
    if (!writeDefaultForm()) {
        // The old form goes back in its place and stays bound: better than
        // no form at all.
        QFile::rename(backup, uiFile);
        return true;
    }
    delete _form;
    _form = nullptr;
    return setupUi(_form_parent);
}

void QICDObjectHandler::showBusState(bool started)
{
    for (QICDObjectMessage* binder : findChildren<QICDObjectMessage*>(QString(), Qt::FindDirectChildrenOnly))
        binder->showBusState(started);
}

void QICDObjectHandler::bindMessages()
{
    QList<QWidget*> candidates;
    const QString messageTag = QString::fromLatin1(QICDFormWriter::MESSAGE_TAG);
    for (QWidget* widget : _form->findChildren<QWidget*>())
        if (widget->objectName().contains(messageTag))
            candidates.append(widget);

    QElapsedTimer stopwatch;
    stopwatch.start();
    // Frames are named with the message's identifier and the marker: what the
    // pattern "^<identifier>___MESSAGETAG___.*" finds. A frame belongs to the
    // first message in table order that claims it, so each frame is looked
    // up once among the identifiers and given to the lowest position found.
    const unsigned int count = handler->size();
    QICDNameIndex<unsigned int> byIdentifier(messageTag);
    for (unsigned int i = 0; i < count; ++i)
        if (ICDMessage* message = handler->getMessage(i))
            byIdentifier.add(QString::fromStdString(message->getUiIdentifierName()), i);
    std::vector<QList<QWidget*>> frames(count);
    for (QWidget* candidate : candidates) {
        unsigned int owner = count;
        byIdentifier.forEachPrefixOf(candidate->objectName(),
                                     [&owner](unsigned int position) { owner = std::min(owner, position); });
        if (owner < count)
            frames[owner].append(candidate);
    }
    for (unsigned int i = 0; i < count; ++i) {
        ICDMessage* message = handler->getMessage(i);
        if (!message)
            continue;
        auto* binder = new QICDObjectMessage(message, this);
        binder->frames = frames[i];
        binder->connectUi();
    }
    std::cout << handler->getName() << " connected in " << stopwatch.elapsed() << " mSec" << std::endl;
}

bool QICDObjectHandler::consumeICDEvent(unsigned int event, unsigned long seq)
{
    if (!ICDUiObject::consumeICDEvent(event, seq))
        return false;
    // The timers live on the GUI thread: queued from the dispatcher.
    if (event == ICD_EVENT_ONBUSSTARTED) {
        _paced.store(true);
        QMetaObject::invokeMethod(_refresh_timer, "start", Qt::AutoConnection);
    } else if (event == ICD_EVENT_ONBUSSTOPPED) {
        QMetaObject::invokeMethod(this, [this] { onBusStopped(); }, Qt::AutoConnection);
    }
    return true;
}

// The driver has stopped before the handler hears of it, so the refresh
// raised here comes after the last reception was decoded. Changes after it
// are announced by the handler, now that no timer paces.
void QICDObjectHandler::onBusStopped()
{
    _refresh_timer->stop();
    _paced.store(false);
    _rest_timer->stop();
    onRefreshTime();
}

// GUI thread, at rest: one refresh within a period of the change, or of the
// last refresh when that was longer ago. Changes announced meanwhile ride
// along; while the refresh timer runs it takes them.
void QICDObjectHandler::onShownChange()
{
    if (_refresh_timer->isActive() || _rest_timer->isActive())
        return;
    const qint64 since = _since_refresh.isValid() ? _since_refresh.elapsed() : kRefreshPeriodMs;
    _rest_timer->start(static_cast<int>(std::max<qint64>(0, kRefreshPeriodMs - since)));
}

void QICDObjectHandler::endEdits()
{
    if (!handler)
        return;
    const unsigned int count = handler->size();
    for (unsigned int i = 0; i < count; ++i) {
        ICDMessage* message = handler->getMessage(i);
        if (!message)
            continue;
        for (std::size_t f = 0; f < message->size(); ++f)
            if (ICDGenericMessageField* field = message->getMessageField(static_cast<unsigned int>(f)))
                for (QICDObjectMessageField* binder : field->uiObjectsOf<QICDObjectMessageField>())
                    binder->endEdits();
    }
}

void QICDObjectHandler::setParentWidgetInterface(QWidget* widget) { _interface_widget = widget; }

void QICDObjectHandler::setFont(QFont font)
{
    if (!_form)
        return;
    _form->setFont(font);
    for (QWidget* widget : _form->findChildren<QWidget*>())
        widget->setFont(font);
}

void QICDObjectHandler::onRefreshTime()
{
    if (handler && _interface_widget && _interface_widget->isEnabled()) {
        _since_refresh.start();
        handler->sendICDEvent(ICD_EVENT_UPDATEUI);
    }
}
