// Renders Markdown pages of the source tree into HTML pages of the program's
// help folder with Qt's own Markdown reader. The build runs it so that the
// manual lies beside the program (help/refman.html), where Help > Manual
// looks for it.
//
//   MarkdownToHtml <source folder> <help folder> <page.md>=<page.html>...
//
// A link from one page to another page's Markdown file leads to that page's
// HTML file; each page links every other page it does not link already.
// Every heading is an anchor named as the Markdown sources link to sections
// ("## Byte order and stream units" is #byte-order-and-stream-units); a link
// to a section no heading names is told on the error stream.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QSet>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Page {
    QString source;  // relative to the source folder, cleaned
    QString html;    // file name in the help folder
    std::unique_ptr<QTextDocument> document;
    QString title;
    QSet<QString> anchors;  // the names of its sections
};

// The families the page asks the browser for; Qt would write the build
// machine's own fonts.
const char* const kTextFamily = "sans-serif";
const char* const kCodeFamily = "monospace";

QString titleOf(const QTextDocument& document, const QString& fallback)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.blockFormat().headingLevel() > 0 && !block.text().trimmed().isEmpty())
            return block.text().trimmed();
    return fallback;
}

// Applies `change` to the character format of every fragment it accepts.
template <class Change>
void changeFragments(QTextDocument* document, Change change)
{
    struct Span {
        int start;
        int end;
        QTextCharFormat format;
    };
    std::vector<Span> spans;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (change(&format))
                spans.push_back({fragment.position(), fragment.position() + fragment.length(), format});
        }
    QTextCursor cursor(document);
    for (const Span& span : spans) {
        cursor.setPosition(span.start);
        cursor.setPosition(span.end, QTextCursor::KeepAnchor);
        cursor.setCharFormat(span.format);
    }
}

// Links to the Markdown file of a page lead to its HTML file; the pages
// linked are added to `linked`.
void relink(Page* page, const std::vector<Page>& pages, QSet<QString>* linked)
{
    const QString folder = QFileInfo(page->source).path();
    changeFragments(page->document.get(), [&](QTextCharFormat* format) {
        const QUrl url(format->anchorHref());
        if (!format->isAnchor() || !url.isRelative() || url.path().isEmpty())
            return false;
        const QString target = QDir::cleanPath(folder + "/" + url.path());
        for (const Page& other : pages)
            if (other.source == target) {
                format->setAnchorHref(other.html + (url.hasFragment() ? "#" + url.fragment() : QString()));
                linked->insert(other.html);
                return true;
            }
        return false;
    });
}

// Code (the fragments Qt's reader gives a font family of their own) in the
// browser's fixed-pitch font.
void markCode(QTextDocument* document)
{
    changeFragments(document, [](QTextCharFormat* format) {
        if (!format->hasProperty(QTextFormat::FontFamily))
            return false;
        format->setFontFamily(kCodeFamily);
        return true;
    });
    // The empty lines of a code block carry the font in the block itself.
    QTextCursor cursor(document);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextCharFormat format = block.charFormat();
        if (!format.hasProperty(QTextFormat::FontFamily))
            continue;
        format.setFontFamily(kCodeFamily);
        cursor.setPosition(block.position());
        cursor.setBlockCharFormat(format);
    }
}

// The name a section is linked by: its heading in lower case, without the
// punctuation, blanks turned into hyphens ("`[Interface_<i>]`" gives
// interface_i).
QString anchorNameOf(const QString& heading)
{
    QString name;
    for (const QChar c : heading.trimmed().toLower()) {
        if (c.isLetterOrNumber() || c == '_' || c == '-')
            name += c;
        else if (c.isSpace())
            name += '-';
    }
    return name;
}

// Makes every heading an anchor of its name; a name met again gets "-1",
// "-2" and so on. The names are kept in the page.
void nameSections(Page* page)
{
    QTextCursor cursor(page->document.get());
    for (QTextBlock block = page->document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0 || block.length() <= 1)
            continue;
        const QString base = anchorNameOf(block.text());
        QString name = base;
        for (int n = 1; page->anchors.contains(name); ++n)
            name = base + "-" + QString::number(n);
        page->anchors.insert(name);
        // The whole heading carries the name (a part of it would split its
        // text in the page); the anchor comes before its text.
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorNames({name});
        cursor.mergeCharFormat(format);
    }
}

// Links to a section of a page ("#errors", "other.html#errors") whose page
// has no such section, each told on the error stream; how many.
int reportDanglingLinks(const Page& page, const std::vector<Page>& pages)
{
    int dangling = 0;
    for (QTextBlock block = page.document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const QUrl url(format.anchorHref());
            if (!format.isAnchor() || !url.hasFragment() || !url.isRelative())
                continue;
            const Page* target = url.path().isEmpty() ? &page : nullptr;
            for (const Page& other : pages)
                if (!target && other.html == url.path())
                    target = &other;
            if (!target || target->anchors.contains(url.fragment()))
                continue;
            std::fprintf(stderr, "MarkdownToHtml: %s: the link to %s finds no section of that name\n",
                         qPrintable(page.source), qPrintable(url.toString()));
            ++dangling;
        }
    return dangling;
}

void appendSeeAlso(QTextDocument* document, const Page& other)
{
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertText("See also: ");
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(other.html);
    link.setFontUnderline(true);
    link.setForeground(Qt::blue);
    cursor.insertText(other.title, link);
}

QByteArray htmlOf(const Page& page)
{
    QString html = page.document->toHtml("utf-8");
    // Generic families are names CSS knows only unquoted.
    for (const char* family : {kTextFamily, kCodeFamily})
        html.replace(QString("font-family:'%1'").arg(family), QString("font-family:%1").arg(family));
    return html.toUtf8();
}

bool readPage(const QString& sourceFolder, Page* page)
{
    QFile file(sourceFolder + "/" + page->source);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "MarkdownToHtml: cannot read %s: %s\n", qPrintable(file.fileName()),
                     qPrintable(file.errorString()));
        return false;
    }
    page->document = std::make_unique<QTextDocument>();
    QFont font = page->document->defaultFont();
    font.setFamily(kTextFamily);
    page->document->setDefaultFont(font);
    page->document->setMarkdown(QString::fromUtf8(file.readAll()));
    page->title = titleOf(*page->document, QFileInfo(page->source).completeBaseName());
    page->document->setMetaInformation(QTextDocument::DocumentTitle, page->title);
    markCode(page->document.get());
    nameSections(page);
    return true;
}

bool writePage(const QString& helpFolder, const Page& page)
{
    QSaveFile file(helpFolder + "/" + page.html);
    const QByteArray html = htmlOf(page);
    if (file.open(QIODevice::WriteOnly) && file.write(html) == html.size() && file.commit())
        return true;
    std::fprintf(stderr, "MarkdownToHtml: cannot write %s: %s\n", qPrintable(file.fileName()),
                 qPrintable(file.errorString()));
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    // Fonts and text layout need a GUI application, not a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: MarkdownToHtml <source folder> <help folder> <page.md>=<page.html>...\n");
        return 2;
    }
    const QString sourceFolder = arguments[1];
    const QString helpFolder = arguments[2];
    std::vector<Page> pages;
    for (const QString& argument : arguments.mid(3)) {
        const int split = argument.indexOf('=');
        if (split <= 0 || split == argument.size() - 1) {
            std::fprintf(stderr, "MarkdownToHtml: %s is no <page.md>=<page.html>\n", qPrintable(argument));
            return 2;
        }
        Page page;
        page.source = QDir::cleanPath(argument.left(split));
        page.html = argument.mid(split + 1);
        pages.push_back(std::move(page));
    }
    for (Page& page : pages)
        if (!readPage(sourceFolder, &page))
            return 1;
    if (!QDir().mkpath(helpFolder)) {
        std::fprintf(stderr, "MarkdownToHtml: cannot make the folder %s\n", qPrintable(helpFolder));
        return 1;
    }
    for (Page& page : pages) {
        QSet<QString> linked;
        relink(&page, pages, &linked);
        for (const Page& other : pages)
            if (&other != &page && !linked.contains(other.html))
                appendSeeAlso(page.document.get(), other);
    }
    // Told, not refused: a page with a broken link still reads.
    for (const Page& page : pages)
        reportDanglingLinks(page, pages);
    for (const Page& page : pages)
        if (!writePage(helpFolder, page))
            return 1;
    return 0;
}
