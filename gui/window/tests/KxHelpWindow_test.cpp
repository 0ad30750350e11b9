// The help window: the program's help pages shown in the program, links
// between the pages and to their sections followed there by a click, other
// links handed to the desktop (and a box when that fails); and the manual the
// build renders has a section for every link to one.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KxHelpWindow.h"
#include "ScriptedDialogs.h"

namespace {

// The application is a static object here, made on the first call and destroyed at program exit.
// Its arguments are static too, since QApplication goes on referring to them.
QApplication& appKxHelpWindow()
{
    static int argc = 1;
    static char name[] = "help_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

// The position of the first link to `href` in the document shown, -1 when
// it has none.
int linkAt(QTextBrowser* browser, const QString& href)
{
    // A block is a paragraph or heading, and a fragment is a run of characters with one format. A
    // link is recognised by the href in that format, compared as written in the page:
    // "b.html#end", not the resolved address.
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorHref() == href)
                return it.fragment().position();
    return -1;
}

// A user's click on the first link to `href`, scrolled into view first.
void clickLink(QTextBrowser* browser, const QString& href)
{
    const int at = linkAt(browser, href);
    // A failed ASSERT returns from this helper alone; the calling test goes on and is reported as
    // failed.
    ASSERT_GE(at, 0) << href.toStdString();
    QTextCursor cursor(browser->document());
    // One past the start puts the cursor between the link's first and second characters. The click
    // below goes two pixels left of that boundary, onto the first character.
    cursor.setPosition(at + 1);
    browser->setTextCursor(cursor);
    browser->ensureCursorVisible();
    // Taken after scrolling, because cursorRect() answers in viewport coordinates and these change
    // with the scroll position. The click is sent to the viewport for the same reason.
    const QRect place = browser->cursorRect(cursor);
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, place.center() - QPoint(2, 0));
}

// The section named `anchor` of the page shown, in view: its heading's text.
QString sectionInView(QTextBrowser* browser, const QString& anchor)
{
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorNames().contains(anchor)) {
                // A cursor at the start of the block stands for the heading. A negative top means
                // it lies above the visible part, a bottom beyond the viewport's height that it
                // lies below.
                QTextCursor cursor(block);
                const QRect place = browser->cursorRect(cursor);
                if (place.top() < 0 || place.bottom() > browser->viewport()->height())
                    return "out of view";
                return block.text();
            }
    return "no such section";
}

// The title is the file name without its suffix, so "a.html" is titled "a". The window title
// checks rely on this.
void writePage(const QString& path, const QString& body)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("<html><head><title>" + QFileInfo(path).baseName() + "</title></head><body>" + body + "</body></html>")
                   .toUtf8());
}

// Makes a page far taller than the window, so that a section after it is out of sight until the
// browser scrolls.
QString filler(int paragraphs)
{
    QString text;
    for (int i = 0; i < paragraphs; ++i)
        text += "<p>Line " + QString::number(i) + "</p>";
    return text;
}

// Two linked pages in a temporary folder that is removed with this object, so it has to outlive
// the window showing them. The filler after each heading leaves room to scroll the heading up.
struct Pages {
    Pages()
    {
        writePage(folder.filePath("a.html"), "<h1>First page</h1><p><a href=\"#far\">To the far section</a> "
                                             "<a href=\"b.html#end\">To the other page</a> "
                                             "<a href=\"https://example.invalid/\">Outside</a></p>" +
                                                 filler(80) + "<h2><a name=\"far\"></a>Far section</h2>" + filler(80));
        writePage(folder.filePath("b.html"), "<h1>Second page</h1>" + filler(80) +
                                                 "<h2><a name=\"end\"></a>End section</h2>" + filler(80));
    }
    QUrl page(const char* name, const QString& section = QString()) const
    {
        QUrl url = QUrl::fromLocalFile(folder.filePath(name));
        // The fragment is set only when there is one: QUrl treats an empty fragment as different
        // from none, and the result is compared with the browser's source().
        if (!section.isEmpty())
            url.setFragment(section);
        return url;
    }
    QTemporaryDir folder;
};

}  // namespace

TEST(KxHelpWindow, LinksAreFollowedInTheWindowAndOthersGoToTheDesktop)
{
    appKxHelpWindow();
    Pages pages;
    ScriptedDialogs dialogs;
    std::vector<QUrl> opened;
    bool desktopOpens = true;
    // The callback receives the links meant for the desktop. It captures by reference, so changing
    // desktopOpens later in the test changes its answer.
    KxHelpWindow window([&](const QUrl& url) {
        opened.push_back(url);
        return desktopOpens;
    }, nullptr);
    window.resize(500, 300);
    window.showPage(pages.page("a.html"));
    // Positions and scroll ranges depend on the real layout, so the window must be on screen
    // before the first click.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "a");
    QTextBrowser* browser = window.browser();
    EXPECT_EQ(browser->verticalScrollBar()->value(), 0);

    clickLink(browser, "#far");
    EXPECT_EQ(browser->source(), pages.page("a.html", "far"));
    EXPECT_GT(browser->verticalScrollBar()->value(), 0);
    EXPECT_EQ(sectionInView(browser, "far"), "Far section");

    browser->verticalScrollBar()->setValue(0);
    clickLink(browser, "b.html#end");
    EXPECT_EQ(browser->source(), pages.page("b.html", "end"));
    EXPECT_EQ(window.windowTitle(), "b");
    EXPECT_EQ(sectionInView(browser, "end"), "End section");
    // Neither link between the pages reached the callback or raised a box.
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(dialogs.asked().empty());

    // The outside link is on the first page, so the test goes back there.
    window.showPage(pages.page("a.html"));
    clickLink(browser, "https://example.invalid/");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://example.invalid/"));
    EXPECT_TRUE(dialogs.asked().empty());
    EXPECT_EQ(browser->source(), pages.page("a.html"));  // the page stays

    // From here the callback reports failure, which must raise the box. The earlier success raised
    // none, hence exactly one below.
    desktopOpens = false;
    clickLink(browser, "https://example.invalid/");
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].text, "No program on this machine opens https://example.invalid/.");
}

// The pages the build renders into the help folder: every link to a section
// of one of them finds its section, and a click on it in the window shows
// the section.
TEST(KxHelpWindow, EverySectionTheManualLinksToIsThere)
{
    appKxHelpWindow();
    const QString help = QCoreApplication::applicationDirPath() + "/help";
    const QStringList files = QDir(help).entryList({"*.html"}, QDir::Files);
    // With a missing or empty help folder the loop below would have nothing to check; these two
    // assertions make that a failure.
    ASSERT_TRUE(files.contains("refman.html"));
    ASSERT_TRUE(files.contains("description-format.html"));
    KxHelpWindow window([](const QUrl&) { return true; }, nullptr);
    window.resize(700, 400);
    window.showPage(QUrl::fromLocalFile(help + "/refman.html"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTextBrowser* browser = window.browser();
    int sectionLinks = 0;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QUrl page = QUrl::fromLocalFile(help + "/" + file);
        window.showPage(page);
        // The links are gathered before any is clicked, because a click can load another page and
        // replace the document being walked.
        QStringList links;
        for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QString href = it.fragment().charFormat().anchorHref();
                // Kept are relative links with a section, each once: "#far" and "b.html#end"
                // qualify, while a full web address does not.
                if (QUrl(href).hasFragment() && QUrl(href).isRelative() && !links.contains(href))
                    links << href;
            }
        for (const QString& href : links) {
            SCOPED_TRACE(href.toStdString());
            ++sectionLinks;
            // The previous click may have ended on another page, so the page holding the link is
            // loaded again.
            window.showPage(page);
            clickLink(browser, href);
            // Resolving gives the address the browser should show: "#far" on a.html becomes
            // a.html#far.
            const QUrl target = page.resolved(QUrl(href));
            EXPECT_EQ(browser->source(), target);
            EXPECT_NE(sectionInView(browser, target.fragment()), "no such section");
            EXPECT_NE(sectionInView(browser, target.fragment()), "out of view");
        }
    }
    // A lower bound, so that the test cannot pass by finding no section links at all.
    EXPECT_GE(sectionLinks, 4);  // the format reference's own
}
