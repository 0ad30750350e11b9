#include "KxHelpWindow.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "QICDMessageBox.h"

KxHelpWindow::KxHelpWindow(UrlOpener opener, QWidget* parent)
    : QWidget(parent, Qt::Window), m_browser(new QTextBrowser(this)), m_opener(std::move(opener))
{
    setObjectName("KxHelpWindow");
    resize(900, 700);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    // The window follows every link itself: the browser alone would try to
    // read a web address as a page of its own.
    m_browser->setOpenLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &KxHelpWindow::follow);
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] { setWindowTitle(m_browser->documentTitle()); });
}

void KxHelpWindow::showPage(const QUrl& page)
{
    m_browser->setSource(page);
    show();
    raise();
    activateWindow();
}

void KxHelpWindow::follow(const QUrl& link)
{
    const QUrl target = m_browser->source().resolved(link);
    if (target.isLocalFile()) {
        m_browser->setSource(target);  // a section of the page shown only scrolls to it
        return;
    }
    if (!m_opener(target))
        QICDMessageBox::message(this, QCoreApplication::applicationName(),
                                QStringLiteral("No program on this machine opens %1.").arg(target.toString()),
                                QMessageBox::Information, QMessageBox::Ok);
}
