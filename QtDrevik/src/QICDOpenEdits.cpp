#include "QICDOpenEdits.h"

#include <QWidget>

namespace {

// Whether `widget` is `area` or lies inside it, across windows too: a
// dialog made as the panel's child belongs to the panel.
bool liesIn(const QWidget* widget, const QWidget* area)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == area)
            return true;
    return false;
}

}  // namespace

QICDOpenEdits* QICDOpenEdits::instance()
{
    // Never deleted: widgets may close their edits while the application
    // winds down, after every static destructor of the library ran.
    static QICDOpenEdits* const registry = new QICDOpenEdits;
    return registry;
}

void QICDOpenEdits::open(QWidget* widget, std::function<void()> end)
{
    if (!widget)
        return;
    auto found = _open.find(widget);
    if (found != _open.end()) {
        found->end = std::move(end);
        return;
    }
    Edit edit;
    edit.end = std::move(end);
    // The widget is no QWidget any more by then: only its address is used.
    edit.gone = connect(widget, &QObject::destroyed, this, [this, widget] {
        if (_open.remove(widget) > 0)
            emit changed();
    });
    _open.insert(widget, std::move(edit));
    emit changed();
}

void QICDOpenEdits::close(QWidget* widget)
{
    auto found = _open.find(widget);
    if (found == _open.end())
        return;
    disconnect(found->gone);
    _open.erase(found);
    emit changed();
}

bool QICDOpenEdits::anyOpenIn(const QWidget* area) const
{
    if (!area)
        return false;
    for (auto it = _open.cbegin(); it != _open.cend(); ++it)
        if (liesIn(it.key(), area))
            return true;
    return false;
}

void QICDOpenEdits::endIn(const QWidget* area)
{
    if (!area)
        return;
    // An end may open or close other edits (a widget's value moving its
    // neighbours): the list is taken first, and each edit looked up again.
    QList<QWidget*> inside;
    for (auto it = _open.cbegin(); it != _open.cend(); ++it)
        if (liesIn(it.key(), area))
            inside.append(it.key());
    for (QWidget* widget : inside) {
        const auto found = _open.constFind(widget);
        if (found == _open.cend())
            continue;
        const std::function<void()> end = found->end;
        if (end)
            end();
        close(widget);
    }
}
