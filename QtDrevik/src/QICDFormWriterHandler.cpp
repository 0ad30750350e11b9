// The interface level of the default form: the root widget chosen by the
// handler's layout code, one tab page or group box per message, and the
// trailer with the button groups.

#include "Drevik.h"
#include "ICDFieldCodes.h"
#include "ICDMessage.h"
#include "QICDFormWriter.h"
#include "QICDFormXml.h"

using X = QICDFormXml;

namespace {

// Messages are visited in position order, and a position that yields null is skipped. The count is
// read once before the loop, so the visit must not add or remove messages.
template <class Visit>
void forEachMessage(Drevik* handler, Visit visit)
{
    const std::size_t count = handler->size();
    for (std::size_t i = 0; i < count; ++i) {
        if (ICDMessage* message = handler->getMessage(static_cast<unsigned int>(i)))
            visit(message);
    }
}

// A group box titled with the message name, holding the frame with no spacing.
void appendMessageGroupBox(std::string& out, ICDMessage* message)
{
    // The identifier names the widgets, while the message name is only the visible title. With
    // identifier "m7", for example, the box is "m7_groupBox" and its layout "m7_verticalLayout".
    const std::string id = message->getUiIdentifierName();
    X::start(out, "item");
    X::start(out, "widget", {{"class", "QGroupBox"}, {"name", id + "_groupBox"}});
    X::property(out, "title", "string", message->getName());
    X::start(out, "layout", {{"class", "QVBoxLayout"}, {"name", id + "_verticalLayout"}});
    for (const char* name : {"spacing", "leftMargin", "topMargin", "rightMargin", "bottomMargin"})
        X::property(out, name, "number", "0");
    X::start(out, "item");
    // The message's form is markup already, so it is appended as it stands. Passing it through
    // value() would escape its tags into plain text.
    out += message->getDefaultUi();
    X::end(out, "item");
    X::end(out, "layout");
    X::end(out, "widget");
    X::end(out, "item");
}

// "Rx" holds the request-type messages, "Tx" the transmit messages; both are
// written even when empty.
void appendDirectionGroup(std::string& out, Drevik* handler, const std::string& direction,
                          bool requests)
{
    X::start(out, "widget", {{"class", "QGroupBox"}, {"name", direction + "_groupBox"}});
    X::property(out, "title", "string", direction);
    X::start(out, "layout", {{"class", "QVBoxLayout"}, {"name", direction + "_verticalLayout"}});
    X::start(out, "item");
    // The tab widget takes the bare direction as its name, so "Rx" sits inside "Rx_groupBox". The
    // group box itself has no item element around it, because its parent is a splitter and not a
    // layout.
    X::start(out, "widget", {{"class", "QTabWidget"}, {"name", direction}});
    X::property(out, "currentIndex", "number", "0");
    // The two calls in appendScrollArea() pass opposite flags, so a message gets its page in one
    // of the groups and not in both.
    forEachMessage(handler, [&](ICDMessage* message) {
        if (message->isRequestType() == requests)
            out += tab_widget_block(message);
    });
    X::end(out, "widget");
    X::end(out, "item");
    X::end(out, "layout");
    X::end(out, "widget");
}

void appendTabs(std::string& out, Drevik* handler)
{
    X::start(out, "widget", {{"class", "QTabWidget"}, {"name", handler->getName()}});
    // The version has to be on the root widget: QICDObjectHandler::replaceOutdatedForm() compares
    // the root's whatsThis with the handler's version and replaces a form that differs.
    X::property(out, "whatsThis", "string", handler->getVersion());
    X::property(out, "currentIndex", "number", "0");
    forEachMessage(handler, [&](ICDMessage* message) { out += tab_widget_block(message); });
    X::end(out, "widget");
}

void appendScrollArea(std::string& out, Drevik* handler, int code)
{
    X::start(out, "widget", {{"class", "QScrollArea"}, {"name", "scrollArea"}});
    X::property(out, "whatsThis", "string", handler->getVersion());
    X::property(out, "widgetResizable", "bool", "true");
    // The scroll area is the root here and carries the version. The handler's name goes to the
    // inner widget that holds the contents.
    X::start(out, "widget", {{"class", "QWidget"}, {"name", handler->getName()}, {"native", "true"}});
    X::start(out, "layout",
             {{"class", code == ICD_UIDISPLAY__ALL_VERTICAL ? "QVBoxLayout" : "QHBoxLayout"},
              {"name", "handlerMainBoxLayout"}});
    // Codes other than these two, apart from the tab code that handlerUi() takes first, end in the
    // Rx/Tx splitter inside a horizontal layout.
    if (code == ICD_UIDISPLAY__ALL_VERTICAL || code == ICD_UIDISPLAY__ALL_HORIZONTAL) {
        forEachMessage(handler, [&](ICDMessage* message) { appendMessageGroupBox(out, message); });
    } else {
        X::start(out, "item");
        X::start(out, "widget", {{"class", "QSplitter"}, {"name", "splitter"}});
        X::property(out, "orientation", "enum", "Qt::Horizontal");
        appendDirectionGroup(out, handler, "Rx", true);
        appendDirectionGroup(out, handler, "Tx", false);
        X::end(out, "widget");
        X::end(out, "item");
    }
    X::end(out, "layout");
    X::end(out, "widget");
    X::end(out, "widget");
}

}  // namespace

std::string QICDFormWriter::handlerUi(Drevik* handler)
{
    std::string out;
    if (!handler)
        return out;
    // The scope must be open before the first message is written and still alive when
    // flushButtonGroups() is called below.
    ButtonGroupScope document;
    const int code = handler->getPreferredUiRapresentation();
    if (code == ICD_UIDISPLAY__ALL_TAB)
        appendTabs(out, handler);
    else
        appendScrollArea(out, handler, code);
    X::empty(out, "resources");
    X::empty(out, "connections");
    X::start(out, "buttongroups");
    out += flushButtonGroups();
    X::end(out, "buttongroups");
    return out;
}

std::string QICDFormWriter::formDocument(Drevik* handler)
{
    // A null handler gives a ui element with nothing in it. QICDObjectHandler::defaultForm()
    // writes the same envelope on its own, so a change here is needed there too.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n";
    out += handler ? handler->getDefaultUi() : std::string();
    out += "</ui>\n";
    return out;
}
