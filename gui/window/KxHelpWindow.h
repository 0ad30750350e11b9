#pragma once
// The help window: the program's own help pages (the HTML pages of the help
// folder) shown inside the program, so that the manual opens on every
// machine, with or without a desktop browser. Links between the pages and to
// their sections are followed in the window; a link elsewhere (another
// scheme) goes to the desktop's handler, and the user is told when that
// fails.

#include <QUrl>
#include <QWidget>

#include <functional>

class QTextBrowser;

class KxHelpWindow : public QWidget {
    Q_OBJECT

public:
    using UrlOpener = std::function<bool(const QUrl& url)>;

    // A window of its own, deleted with `parent`; `opener` hands a link
    // outside the help pages to the desktop and says whether it could.
    KxHelpWindow(UrlOpener opener, QWidget* parent);

    // Shows `page` (a local file, with a section or not) and brings the
    // window to the front.
    void showPage(const QUrl& page);
    QTextBrowser* browser() const { return m_browser; }

private:
    void follow(const QUrl& link);

    QTextBrowser* m_browser;
    UrlOpener m_opener;
};
