#include "KxBusConfigDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTextCodec>
#include <QVBoxLayout>

#include "QICDMessageBox.h"
#include "FileKeeper.h"
#include "WholeFileSave.h"
#include "XmlValueText.h"
#include "pathutils.h"
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <utility>
#include <vector>

namespace {

// The next sibling element, or null at the end or at the first node that is
// not an element: text between elements ends the walk.
rapidxml::xml_node<char>* elementOrStop(rapidxml::xml_node<char>* node)
{
    return node && node->type() == rapidxml::node_element ? node : nullptr;
}

void criticalBox(QWidget* parent, const QString& title, const QString& text)
{
    QICDMessageBox::message(parent, title, text, QMessageBox::Critical, QMessageBox::Ok);
}

// Every element of the tree below `node`, `node` included, depth first.
template <typename Visit>
void forEachElement(rapidxml::xml_node<char>* node, Visit visit)
{
    for (; node; node = node->next_sibling()) {
        if (node->type() != rapidxml::node_element)
            continue;
        visit(node);
        forEachElement(node->first_node(), visit);
    }
}

bool askSavePermanently()
{
    return QICDMessageBox::message(QApplication::activeWindow(), QStringLiteral("Save Changes"),
                                   QStringLiteral("Would you like to save changes permanently?"),
                                   QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace

KxBusConfigDialog::KxBusConfigDialog(QString name, QWidget* parent) : QDialog(parent), _form(new Form)
{
    setupForm();
    setWindowTitle(QStringLiteral("Bus Configuration"));
    connect(_form->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QMetaObject::connectSlotsByName(this);
    setModal(true);
    connect(_form->buttonBox, &QDialogButtonBox::clicked, this, &KxBusConfigDialog::onClicked);
    _form->buttonBox->setEnabled(true);
    setButtonEnabled(false);
    setWindowTitle(QStringLiteral("%1 Bus Configuration").arg(name));
}

KxBusConfigDialog::~KxBusConfigDialog() { delete _form; }

void KxBusConfigDialog::setupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("KxBusConfigDialog"));
    setWindowModality(Qt::ApplicationModal);
    resize(572, 300);
    setWindowIcon(QIcon(QStringLiteral(":/icons/Settings")));
    setModal(true);

    _form->verticalLayout = new QVBoxLayout(this);
    _form->verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    _form->scrollArea = new QScrollArea(this);
    _form->scrollArea->setObjectName(QStringLiteral("scrollArea"));
    _form->scrollArea->setWidgetResizable(true);
    _form->scrollAreaWidgetItems = new QWidget();
    _form->scrollAreaWidgetItems->setObjectName(QStringLiteral("scrollAreaWidgetItems"));
    _form->scrollAreaWidgetItems->setGeometry(QRect(0, 0, 551, 249));
    _form->verticalLayout_2 = new QVBoxLayout(_form->scrollAreaWidgetItems);
    _form->verticalLayout_2->setSpacing(0);
    _form->verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    _form->verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    _form->scrollArea->setWidget(_form->scrollAreaWidgetItems);
    _form->verticalLayout->addWidget(_form->scrollArea);

    _form->buttonBox = new QDialogButtonBox(this);
    _form->buttonBox->setObjectName(QStringLiteral("buttonBox"));
    _form->buttonBox->setOrientation(Qt::Horizontal);
    _form->buttonBox->setStandardButtons(QDialogButtonBox::Apply | QDialogButtonBox::Discard |
                                         QDialogButtonBox::Close);
    _form->verticalLayout->addWidget(_form->buttonBox);
}

void KxBusConfigDialog::onSetXMLFile(std::string file)
{
    _source.clear();
    _spans.clear();
    _changed.clear();
    // What a save of the description killed half-way left is put right
    // before it is read.
    FileKeeper::recover(QFile::decodeName(QByteArray::fromStdString(file)), "description");
    if (!_parser.parse(file)) {
        criticalBox(this, QStringLiteral("Error parsing XML"), QString::fromStdString(_parser._error));
        return;
    }
    if (!readSource(file)) {
        _source.clear();
        _spans.clear();
    }
    _codec = XmlValueText::declaredCodec(_source);
}

QString KxBusConfigDialog::shownValue(const rapidxml::xml_attribute<char>* attribute) const
{
    const auto changed = _changed.find(attribute);
    if (changed != _changed.end())
        return changed->second;
    // The parser keeps a character reference beyond one byte as one byte:
    // the file's own bytes give the value.
    const auto span = _spans.find(attribute);
    if (span != _spans.end())
        return XmlValueText::decode(_source.data() + span->second.begin, span->second.end - span->second.begin,
                                    _codec);
    return fileText(attribute->value(), attribute->value_size());
}

QString KxBusConfigDialog::fileText(const char* text, std::size_t size) const
{
    QTextCodec* codec = _codec ? _codec : QTextCodec::codecForName("UTF-8");
    return codec->toUnicode(text, static_cast<int>(size));
}

// The parser decodes in place: each attribute value starts where it stood
// in the file, right after its opening quote. Read again as it is, the file
// gives each value's place; a file that changed between the two reads does
// not match the names and quotes found there, and is not used.
bool KxBusConfigDialog::readSource(const std::string& file)
{
    std::string refused;
    const int fd = ICDUtils::openRegularForReading(file, &refused);
    QFile in(QFile::decodeName(QByteArray::fromStdString(file)));
    if (fd < 0 || !in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const QByteArray bytes = in.readAll();
    _source.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (_source.size() != _parser._text.size() || !_parser._doc)
        return false;
    const char* base = _parser._text.data();
    bool matches = true;
    forEachElement(_parser._doc->first_node(), [&](rapidxml::xml_node<char>* element) {
        for (auto* a = element->first_attribute(); a && matches; a = a->next_attribute()) {
            const std::size_t name = static_cast<std::size_t>(a->name() - base);
            const std::size_t begin = static_cast<std::size_t>(a->value() - base);
            if (name >= _source.size() || begin == 0 || begin > _source.size() ||
                _source.compare(name, a->name_size(), a->name(), a->name_size()) != 0) {
                matches = false;
                break;
            }
            const char quote = _source[begin - 1];
            const std::size_t end = _source.find(quote, begin);
            if ((quote != '"' && quote != '\'') || end == std::string::npos) {
                matches = false;
                break;
            }
            _spans[a] = ValueSpan{begin, end, quote};
        }
    });
    return matches;
}

std::string KxBusConfigDialog::getXMLfile() { return _applied_file; }

void KxBusConfigDialog::setButtonEnabled(bool enabled)
{
    _form->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(enabled);
    _form->buttonBox->button(QDialogButtonBox::Discard)->setEnabled(enabled);
}

void KxBusConfigDialog::showEvent(QShowEvent* event)
{
    QWidget* items = _form->scrollAreaWidgetItems;
    for (QWidget* group : items->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete group;
    if (!items->layout())
        new QVBoxLayout(items);
    auto* layout = static_cast<QBoxLayout*>(items->layout());

    rapidxml::xml_node<char>* root = _parser._doc ? _parser._doc->first_node() : nullptr;
    rapidxml::xml_node<char>* settings = root ? root->first_node("lowlevel", 0, false) : nullptr;
    _edits.clear();
    if (settings) {
        // Each group goes on top, so the last element is shown first.
        for (auto* child = elementOrStop(settings->first_node()); child;
             child = elementOrStop(child->next_sibling()))
            layout->insertWidget(0, nodetowidget(this, child));
    }
    repaint();
    QDialog::showEvent(event);
}

QWidget* KxBusConfigDialog::nodetowidget(QWidget* parent, rapidxml::xml_node<char>* node)
{
    auto* group = new QGroupBox(parent);
    group->setTitle(fileText(node->name(), node->name_size()));
    auto* rows = new QFormLayout(group);

    if (node->value_size() > 0) {
        auto* valueName = new QLabel(QStringLiteral("<value>"), group);
        valueName->setStyleSheet(QStringLiteral("font: italic;"));
        rows->addRow(valueName, new QLabel(fileText(node->value(), node->value_size()), group));
    }
    for (auto* attribute = node->first_attribute(); attribute; attribute = attribute->next_attribute()) {
        auto* editor = new QLineEdit(shownValue(attribute), group);
        connect(editor, &QLineEdit::textChanged, this, &KxBusConfigDialog::onChanges);
        _edits.insert(editor, attribute);
        rows->addRow(new QLabel(fileText(attribute->name(), attribute->name_size()), group), editor);
    }
    for (auto* child = elementOrStop(node->first_node()); child; child = elementOrStop(child->next_sibling()))
        rows->addRow(nodetowidget(group, child));
    return group;
}

void KxBusConfigDialog::onChanges(QString) { setButtonEnabled(true); }

void KxBusConfigDialog::onProcessed() {}

void KxBusConfigDialog::onClicked(QAbstractButton* button)
{
    switch (_form->buttonBox->standardButton(button)) {
    case QDialogButtonBox::Discard:
        discardEdits();
        setButtonEnabled(false);
        reject();
        break;
    case QDialogButtonBox::Apply: {
        applyEdits();
        const bool permanently = askSavePermanently();
        const std::string target = permanently ? _parser._filename : _parser._filename + ".temp";
        QString why;
        if (!writeDocument(target, &why)) {
            // The dialog stays open, so the panel keeps its configuration.
            std::cerr << "Cannot save the bus configuration to " << target << ": " << why.toStdString() << std::endl;
            criticalBox(this, QStringLiteral("Save Changes"),
                        QStringLiteral("Unable to save ") + QFile::decodeName(QByteArray::fromStdString(target)) + "\n" + why);
            return;
        }
        _applied_file = target;
        setButtonEnabled(false);
        accept();
        break;
    }
    default:
        reject();
        break;
    }
}

void KxBusConfigDialog::discardEdits()
{
    for (auto it = _edits.cbegin(); it != _edits.cend(); ++it) {
        QLineEdit* editor = it.key();
        if (!editor->isModified())
            continue;
        while (editor->isUndoAvailable())
            editor->undo();
        editor->setModified(false);
    }
}

void KxBusConfigDialog::applyEdits()
{
    for (auto it = _edits.cbegin(); it != _edits.cend(); ++it) {
        QLineEdit* editor = it.key();
        if (!editor->isModified())
            continue;
        _changed[it.value()] = editor->text();
    }
}

bool KxBusConfigDialog::writeDocument(const std::string& target, QString* why)
{
    // Without the file as read (its read or parse failed) there is nothing
    // to put the values into: writing what the parser holds would replace
    // the user's file by another one.
    if (_source.empty()) {
        *why = QStringLiteral("the file was not read");
        return false;
    }
    std::vector<std::pair<ValueSpan, QByteArray>> edits;
    // In the file's encoding, with references where it cannot hold a character.
    for (const auto& [attribute, value] : _changed) {
        const auto span = _spans.find(attribute);
        if (span == _spans.end()) {
            *why = QStringLiteral("the place of a changed value in the file is not known");
            return false;
        }
        edits.emplace_back(span->second, XmlValueText::encode(value, span->second.quote, _codec));
    }
    // From the end of the file back, so the places still ahead stay valid.
    std::sort(edits.begin(), edits.end(),
              [](const auto& a, const auto& b) { return a.first.begin > b.first.begin; });
    std::string text = _source;
    for (const auto& [span, value] : edits)
        text.replace(span.begin, span.end - span.begin, value.constData(), static_cast<std::size_t>(value.size()));

    // The file is written whole or not at all: a failed write leaves it as
    // it was, where writing in place would leave it cut short.
    return WholeFileSave::save(QFile::decodeName(QByteArray::fromStdString(target)), text.data(), static_cast<qint64>(text.size()), why);
}
