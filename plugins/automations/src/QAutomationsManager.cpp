#include "QAutomationsManager.h"

#include <QPointer>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <unistd.h>

#include "AutomationFactory.h"
#include "AutomationsDocument.h"
#include "FileNameCodec.h"
#include "Drevik.h"
#include "FileHold.h"
#include "FileKeeper.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "QAutomationProxy.h"
#include "QAutomationsItemDelegate.h"
#include "QICDMessageBox.h"
#include "pathutils.h"
#include "Ui_QAutomationsManager.h"

#include <rapidxml/rapidxml_print.hpp>

namespace {

const char* const kTitle = "Automation Manager";
const char* const kScriptKey = "Automations/Script";

QString nameOf(const std::string& utf8) { return QString::fromUtf8(utf8.c_str()); }

}  // namespace

QAutomationsManager::QAutomationsManager(QList<Drevik*> handlers, QWidget* parent)
    : QDialog(parent), _ui(new Ui_QAutomationsManager)
{
    qRegisterMetaType<QAutomationProxy*>("QAutomationProxy*");
    _ui->setupUi(this);

    _model = new QStandardItemModel(0, 5, this);
    _model->setHorizontalHeaderLabels({"Interface", "Message", "Field", "Automation", "Enabled"});
    _ui->automations_tableView->setModel(_model);
    _ui->automations_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    _ui->automations_tableView->setItemDelegate(new QAutomationsItemDelegate(this));
    _selection = _ui->automations_tableView->selectionModel();

    _handlers = handlers;
    _ui->interfaces_cb->clear();
    _ui->interfaces_cb->addItem("<select>");
    for (Drevik* handler : _handlers)
        _ui->interfaces_cb->addItem(nameOf(handler->getName()));

    _saveButton = _ui->buttonBox->button(QDialogButtonBox::Save);
    _saveButton->setEnabled(false);
    connect(_model, &QStandardItemModel::dataChanged, this, &QAutomationsManager::onChanges, Qt::DirectConnection);

    // The index signal with the item's text (the text overload is deprecated).
    connect(_ui->interfaces_cb, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int i) { onSelectHandler(_ui->interfaces_cb->itemText(i)); });
    connect(_ui->messages_cb, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int i) { onSelectMessage(_ui->messages_cb->itemText(i)); });
    connect(_ui->field_lw, &QListWidget::doubleClicked, this, &QAutomationsManager::onSelectField);
    connect(_ui->automations_tableView, &QTableView::clicked, this, &QAutomationsManager::onSelectAutomation);
    connect(_ui->automations_tableView, &QTableView::customContextMenuRequested, this,
            &QAutomationsManager::showJunctionsContextMenu);
    connect(_ui->actionConfigure, &QAction::triggered, this, &QAutomationsManager::onConfigureSelected);
    connect(_ui->actionRemove, &QAction::triggered, this, &QAutomationsManager::onRemoveSelected);
    connect(_ui->actionClear, &QAction::triggered, this, &QAutomationsManager::onClear);
    connect(_ui->buttonBox, &QDialogButtonBox::clicked, this, &QAutomationsManager::onButtonBoxClicked);

    actionsEnable(0);
    _title = kTitle;
    lookUpFile();
    setWindowTitle(_title);
}

QAutomationsManager::~QAutomationsManager()
{
    if (pendingChanges()) {
        const auto answer =
            QICDMessageBox::message(this, "Pending changes", "Would you like to save changes on a file?",
                                    QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes)
            saveAsAsked();
        else if (QICDMessageBox::nobodyToAnswer())
            reportNotSaved();
    }
    // The records and their automations go now, not at the next turn of the
    // event loop: the owner may be shutting down, and the engines must be
    // off the fields when this returns.
    for (QAutomationProxy* record : findChildren<QAutomationProxy*>(QString(), Qt::FindDirectChildrenOnly)) {
        record->forgetAutomations(true);
        delete record;
    }
    delete _ui;
}

// A save the user asked for (Save, or Yes at the end): a failure is told in
// a box too, with which file and why; write() puts it on the error stream.
void QAutomationsManager::saveAsAsked()
{
    if (!write() && !_saveFailure.isEmpty())
        QICDMessageBox::message(this, kTitle, _saveFailure, QMessageBox::Critical, QMessageBox::Ok);
}

// Nobody answered "Pending changes": the changes are lost, which is said
// with the file that keeps its old content.
void QAutomationsManager::reportNotSaved() const
{
    if (_fileName.isEmpty())
        std::fprintf(stderr, "WARNING:: automations not saved: no automations file is named\n");
    else
        std::fprintf(stderr, "WARNING:: automations not saved: %s not written, it keeps its old content\n",
                     QDir::cleanPath(targetPath()).toLocal8Bit().constData());
    std::fflush(stderr);
}

QAutomationProxy* QAutomationsManager::recordAt(int row, int column) const
{
    const QModelIndex index = _model->index(row, column);
    if (!index.isValid())
        return nullptr;
    return qobject_cast<QAutomationProxy*>(index.data(Qt::UserRole).value<QObject*>());
}

void QAutomationsManager::insertTableRow(Drevik* handler, ICDMessage* message, QString field,
                                         QAutomationProxy* record)
{
    const int row = _model->rowCount();
    _model->insertRow(row);
    const QString type = record->automationType();
    _model->setItem(row, InterfaceColumn, new QStandardItem(handler ? nameOf(handler->getName()) : QString()));
    _model->setItem(row, MessageColumn, new QStandardItem(message ? nameOf(message->getName()) : QString()));
    _model->setItem(row, FieldColumn, new QStandardItem(field));
    _model->setItem(row, AutomationColumn, new QStandardItem(type.isEmpty() ? QString("<select>") : type));
    _model->setItem(row, EnabledColumn, new QStandardItem(record->isEnabled() ? "Enabled" : "Disabled"));
    connect(record, &QAutomationProxy::automationChanged, this, &QAutomationsManager::onRecordChanged,
            Qt::DirectConnection);
    _model->item(row, AutomationColumn)->setData(QVariant::fromValue(record), Qt::UserRole);
    if (record->isEnabled())
        _model->item(row, EnabledColumn)->setData(QVariant::fromValue(record), Qt::UserRole);
    actionsEnable(6);
}

void QAutomationsManager::onRecordChanged()
{
    onChanges();
    actionsEnable(7);
}

void QAutomationsManager::removeTableRow(int row)
{
    if (QAutomationProxy* record = recordAt(row, AutomationColumn)) {
        // Every kind the record chose is on offer again for its target.
        record->forgetAutomations();
        record->deleteLater();
        if (record == _current)
            _current = nullptr;
    }
    if (_model->removeRow(row))
        onChanges();
    _selection->clearSelection();
}

bool QAutomationsManager::remove(int row)
{
    if (!_model->index(row, AutomationColumn).isValid())
        return false;
    removeTableRow(row);
    actionsEnable(_model->rowCount() > 0 ? 4 : 0);
    return true;
}

void QAutomationsManager::run()
{
    for (int row = 0; row < _model->rowCount(); ++row)
        if (QAutomationProxy* record = recordAt(row, EnabledColumn))
            record->exec();
}

void QAutomationsManager::apply()
{
    for (int row = 0; row < _model->rowCount(); ++row)
        if (QAutomationProxy* record = recordAt(row, EnabledColumn))
            record->apply();
}

bool QAutomationsManager::pendingChanges() const { return _saveButton->isEnabled(); }

void QAutomationsManager::actionsEnable(int mask)
{
    _ui->actionConfigure->setEnabled(mask & 1);
    _ui->actionRemove->setEnabled(mask & 2);
    _ui->actionClear->setEnabled(mask & 4);
}

void QAutomationsManager::onChanges()
{
    if (!_saveButton->isEnabled())
        setWindowTitle(QString("%1*").arg(_title));
    _saveButton->setEnabled(true);
}

void QAutomationsManager::setSaveEnabled(bool enabled) { _saveButton->setEnabled(enabled); }

bool QAutomationsManager::setRowEnabled(int row, bool enable)
{
    QAutomationProxy* record = recordAt(row, AutomationColumn);
    if (record == nullptr || record->_automation == nullptr)
        return false;
    record->setEnable(enable);
    auto* item = new QStandardItem(enable ? "Enabled" : "Disabled");
    item->setData(QVariant::fromValue(record), Qt::UserRole);
    _model->setItem(row, EnabledColumn, item);
    return true;
}

// ---- the dialog's selection path

void QAutomationsManager::onSelectHandler(QString name)
{
    _ui->messages_cb->clear();
    _ui->field_lw->clear();
    _handler = nullptr;
    const std::string wanted = name.toStdString();
    for (Drevik* handler : _handlers) {
        if (handler->getName() == wanted) {
            _handler = handler;
            break;
        }
    }
    if (_handler == nullptr)
        return;
    for (std::size_t i = 0; i < _handler->size(); ++i)
        _ui->messages_cb->addItem(nameOf(_handler->getMessage(static_cast<unsigned int>(i))->getName()));
}

void QAutomationsManager::onSelectMessage(QString name)
{
    if (_handler == nullptr)
        return;
    _ui->field_lw->clear();
    _message = _handler->findMessage(name.toStdString());
    if (_message == nullptr)
        return;
    _ui->field_lw->addItem("<message>");
    for (std::size_t i = 0; i < _message->size(); ++i)
        _ui->field_lw->addItem(nameOf(_message->getMessageField(static_cast<unsigned int>(i))->getName()));
}

void QAutomationsManager::onSelectField(QModelIndex index)
{
    if (!index.isValid())
        return;
    QString text = index.data(Qt::DisplayRole).toString();
    if (text == "<message>")
        text.clear();
    auto* record = new QAutomationProxy(_handler, _message, text, this);
    if (!record->_availables.isEmpty()) {
        insertTableRow(_handler, _message, text, record);
        return;
    }
    QICDMessageBox::warning(this, "Warning", QString("No automations availlable for field '%1'").arg(text));
    record->deleteLater();
}

void QAutomationsManager::onSelectAutomation(QModelIndex index)
{
    _current = nullptr;
    if (!index.isValid())
        return;
    _current = recordAt(index.row(), AutomationColumn);
    if (_current != nullptr)
        actionsEnable(_current->automationType().isEmpty() ? 6 : 7);
}

void QAutomationsManager::onConfigure(QModelIndex index)
{
    if (index.isValid())
        onConfigureSelected(false);
}

void QAutomationsManager::onConfigureSelected(bool)
{
    if (_current == nullptr)
        return;
    // The dialog runs an event loop: the manager itself may go meanwhile.
    const QPointer<QAutomationsManager> self(this);
    _current->configure();
    if (self.isNull())
        return;
    _selection->clearSelection();
}

void QAutomationsManager::onRemoveSelected(bool)
{
    const QModelIndexList rows = _selection->selectedRows();
    for (int i = rows.size() - 1; i >= 0; --i)
        removeTableRow(rows[i].row());
    actionsEnable(_model->rowCount() > 0 ? 4 : 0);
}

void QAutomationsManager::onClear(bool)
{
    while (_model->rowCount() > 0)
        removeTableRow(_model->rowCount() - 1);
    actionsEnable(0);
}

void QAutomationsManager::onButtonBoxClicked(QAbstractButton* button)
{
    switch (_ui->buttonBox->standardButton(button)) {
    case QDialogButtonBox::Ok:
        apply();
        run();
        break;
    case QDialogButtonBox::Save:
        apply();
        run();
        saveAsAsked();
        break;
    default:
        break;
    }
    close();
}

void QAutomationsManager::showJunctionsContextMenu(const QPoint& pos)
{
    if (_current == nullptr)
        return;
    QTableView* view = _ui->automations_tableView;
    const int row = view->currentIndex().row();
    if (row < 0)
        return;
    const QPoint at = view->mapToGlobal(QPoint(pos.x(), view->rowViewportPosition(row)));
    QAutomationProxy* record = recordAt(row, AutomationColumn);
    const bool enabled = record != nullptr && record->isEnabled();
    QMenu menu(this);
    QAction* toggle = menu.addAction(enabled ? "Disable" : "Enable");
    toggle->setShortcut(QKeySequence());
    menu.addAction(_ui->actionConfigure);
    menu.addAction(_ui->actionRemove);
    if (menu.exec(at) != toggle)
        return;
    // A row without automation has nothing to switch.
    if (setRowEnabled(row, !enabled))
        onChanges();
}

// ---- the automations file

void QAutomationsManager::lookUpFile()
{
    _fileName.clear();
    if (QCoreApplication::instance() != nullptr)
        _settings = qvariant_cast<QSettings*>(QCoreApplication::instance()->property("INI"));
    if (_settings == nullptr) {
        _dir = QDir(QCoreApplication::applicationDirPath());
        return;
    }
    _dir = QDir(QFileInfo(_settings->fileName()).absolutePath());
    const QVariant script = _settings->value(kScriptKey);
    if (script.isValid())
        _fileName = FileNameCodec::nameMeant(script.toString(),
                                             [this](const QString& name) { return _dir.absoluteFilePath(name); });
}

void QAutomationsManager::setTitleFromFile()
{
    _title = QString("%1: %2").arg(kTitle, _fileName);
    setWindowTitle(_title);
}

bool QAutomationsManager::read()
{
    _unread.clear();
    _unparsed.clear();
    _seen = AutomationsDocument::Seen();
    bool result = false;
    if (!_fileName.isEmpty()) {
        const QString file = QDir::cleanPath(_dir.absoluteFilePath(_fileName));
        // What a save of it killed half-way (through any of its names) left
        // is put right before it is read.
        if (ICDUtils::notARegularFile(QFile::encodeName(file).toStdString()).empty())
            FileKeeper::recover(file, "automations file");
        // Read for the whole run: no bus output may take it meanwhile.
        FileHold::holdForReading(file);
        result = readRecords(QFile::encodeName(file).toStdString(), true);
    }
    setTitleFromFile();
    setSaveEnabled(false);
    return result;
}

bool QAutomationsManager::import_from_file(const std::string& path) { return readRecords(path, false); }

namespace {

// "Loop on Bench/Tx/level": the kind and target a record names.
QString recordTarget(rapidxml::xml_node<>* node)
{
    auto attribute = [&](const char* name) {
        return AutomationsDocument::text(AutomationsDocument::attributeIgnoringCase(node, name));
    };
    QString target = attribute("drevik") + "/" + attribute("message");
    if (!attribute("field").isEmpty())
        target += "/" + attribute("field");
    const QString kind = attribute("type");
    return kind.isEmpty() ? target : QString("%1 on %2").arg(kind, target);
}

void tellNotRead(const std::string& path, int ordinal, rapidxml::xml_node<>* node, const QString& why)
{
    std::cerr << "Automation record " << ordinal << " (" << recordTarget(node).toStdString() << ") of " << path
              << " not read: " << why.toStdString() << std::endl;
}

// A record not read, as it goes back into the file: its bytes there, or,
// when the file changed since it was parsed, the element printed again.
std::string keptText(rapidxml::xml_node<>* node, const std::string& parsed, const std::string& original)
{
    std::string text = AutomationsDocument::elementBytes(node, parsed, original);
    if (text.empty())
        rapidxml::print(std::back_inserter(text), *node, rapidxml::print_no_indenting);
    return text;
}

}  // namespace

bool QAutomationsManager::readRecords(const std::string& path, bool keepUnread)
{
    // The file's text decoded once, in UTF-8: `text` stays as read, so that
    // a record not taken goes back into the file as the user wrote it,
    // while the parser decodes `parsed` in place.
    // The name the run's record of the file goes by: a file opened from a
    // descriptor has no name of its own.
    const QString name = QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(path)));
    QFile file(name);
    QString why;
    std::string text;
    bool read = false;
    // A FIFO, a socket or a device is refused, never waited on.
    std::string refused;
    const int fd = ICDUtils::openRegularForReading(path, &refused);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        why = "Unable to read the file: "
              + (fd < 0 ? QString::fromStdString(refused) : file.errorString());
        if (keepUnread && !file.exists())
            _seen = {name, false, QByteArray()};
    } else {
        const QByteArray bytes = file.readAll();
        if (keepUnread)
            _seen = {name, true, bytes};
        read = AutomationsDocument::decode(bytes, &text, &why);
    }
    std::string parsed = text;
    rapidxml::xml_document<> document;
    read = read && AutomationsDocument::parse(&document, &parsed, &why);
    std::cout << "Parse " << path << " return " << (read ? 1 : 0) << std::endl;
    if (!read) {
        // The file is there but is no automations file this reader can take
        // (a truncated one, say): it is said, and kept from being written over.
        std::cerr << "Automations file " << path << " not read: " << why.toStdString() << std::endl;
        // A file that is not there yet is made by the first save (and one
        // that another run made meanwhile is kept by it: _seen).
        if (keepUnread && file.exists())
            _unparsed = why;
        return false;
    }
    rapidxml::xml_node<>* root = AutomationsDocument::rootOf(&document);
    if (root == nullptr)
        return false;  // nothing to import: table and pending state stay as they are
    // The first record that fails ends the reading; it and every record
    // after it are told, and kept when the file is the session's own.
    int ordinal = 0;
    int failed = 0;
    for (rapidxml::xml_node<>* node = AutomationsDocument::firstRecord(root); node != nullptr;
         node = node->next_sibling()) {
        ++ordinal;
        if (failed == 0) {
            auto* record = new QAutomationProxy(_handlers, this);
            QString why;
            if (record->unpack(node, &why)) {
                record->keepAsRead(node, parsed, text);
                insertTableRow(record->_handler, record->_message, record->_field, record);
                // Read as written (the file is saved again as it was); what
                // of it the automation or its field cannot take is told
                // now, once, not on each tick.
                const QString lead = QString("Automation record %1 (%2) of %3")
                                         .arg(QString::number(ordinal), recordTarget(node),
                                              QFile::decodeName(QByteArray::fromStdString(path)));
                record->tellValuesNotTaken(lead);
                record->tellValuesBeyond(lead);
                continue;
            }
            delete record;
            failed = ordinal;
            tellNotRead(path, ordinal, node, why);
        } else {
            tellNotRead(path, ordinal, node, QString("reading stopped at record %1").arg(failed));
        }
        if (keepUnread)
            _unread.push_back(keptText(node, parsed, text));
    }
    if (failed != 0) {
        // The rows read so far stay and count as changes (they marked the
        // state as pending when they were inserted).
        return false;
    }
    onChanges();
    return true;
}

QString QAutomationsManager::getSaveFileName(QString caption, QString dir)
{
    return QICDMessageBox::getSaveFileName(this, caption, dir, QString());
}

QString QAutomationsManager::targetPath() const
{
    return QFileInfo(_fileName).isAbsolute() ? _fileName : _dir.absoluteFilePath(_fileName);
}

bool QAutomationsManager::write()
{
    _saveFailure.clear();
    if (_fileName.isEmpty()) {
        QString chosen;
        const auto type = QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
        QMetaObject::invokeMethod(this, "getSaveFileName", type, Q_RETURN_ARG(QString, chosen),
                                  Q_ARG(QString, "Select file where to save changes"),
                                  Q_ARG(QString, _dir.absolutePath()));
        if (!chosen.isEmpty()) {
            _fileName = _dir.relativeFilePath(chosen);
            setTitleFromFile();
        }
        if (_fileName.isEmpty())
            return false;
    }

    rapidxml::xml_document<> document;
    rapidxml::xml_node<>* root = AutomationsDocument::appendRoot(&document);
    for (int row = 0; row < _model->rowCount(); ++row)
        if (QAutomationProxy* record = recordAt(row, AutomationColumn))
            if (rapidxml::xml_node<>* node = record->pack(&document))
                root->append_node(node);
    // The records of the file that could not be read go back as they were.
    for (const std::string& kept : _unread)
        root->append_node(AutomationsDocument::keptElement(&document, kept));
    const std::string text = AutomationsDocument::toText(document);

    const QString target = targetPath();
    QString why;
    bool written = false;
    if (!_unparsed.isEmpty() && QFileInfo::exists(target))
        why = QString("the file could not be read (%1); it is kept as it is: repair, rename or remove it")
                  .arg(_unparsed);
    else
        written = AutomationsDocument::writeFileIfUnchanged(target, text, &_seen, &why);
    if (written) {
        _unparsed.clear();  // the file there now is this save's
    } else {
        _saveFailure = "Cannot save the automations to " + QDir::cleanPath(target) + ": " + why;
        std::cerr << _saveFailure.toStdString() << std::endl;
    }

    if (_settings != nullptr && !_settings->value(kScriptKey).isValid())
        _settings->setValue(kScriptKey, _fileName);

    if (!written)
        return false;
    setWindowTitle(_title);
    setSaveEnabled(false);
    return true;
}
