/*
 * Finds widgets by the start of their object name and swaps them for others, or hides them, until
 * restore() or the destructor undoes it. The search runs in the constructor and records each match
 * with its parent's layout. replace() accepts just those recorded widgets, and then only while
 * widget and layout still exist. The swap itself is done by building a swapper and undone by
 * deleting it.
 */
#include "QWidgetFindAndReplace.h"

#include <QApplication>
#include <QLayout>
#include <QLayoutItem>
#include <QRegExp>
#include <QSet>
#include <QWidget>

#include <iostream>

#include "ICDMessage.h"
#include "QICDObjectMessage.h"

QWidgetFindAndReplace::QWidgetFindAndReplace(QString prefix) : _prefix(std::move(prefix))
{
    search(QApplication::allWidgets());
}

QWidgetFindAndReplace::QWidgetFindAndReplace(QString prefix, const QList<QWidget*>& roots)
    : _prefix(std::move(prefix))
{
    // The roots and everything below them, each once (roots may nest).
    QSet<QWidget*> seen;
    QList<QWidget*> parents;
    for (QWidget* root : roots) {
        if (root == nullptr)
            continue;
        QList<QWidget*> subtree = root->findChildren<QWidget*>();
        subtree.prepend(root);
        // Nested roots yield the same widget more than once; the set filters repeats while the
        // list keeps the order.
        for (QWidget* w : subtree)
            if (!seen.contains(w)) {
                seen.insert(w);
                parents.append(w);
            }
    }
    search(parents);
}

QWidgetFindAndReplace::~QWidgetFindAndReplace() { restore(); }

QList<QWidget*> QWidgetFindAndReplace::messageFrames(ICDMessage* message)
{
    QList<QWidget*> frames;
    if (message == nullptr)
        return frames;
    for (QICDObjectMessage* binder : message->uiObjectsOf<QICDObjectMessage>())
        frames += binder->frames;
    return frames;
}

void QWidgetFindAndReplace::search(const QList<QWidget*>& parents)
{
    // The prefix is inserted as part of a regular expression, so special characters in it keep
    // their pattern meaning. exactMatch() must cover the whole name, hence the trailing ".*": the
    // prefix "msg_" finds "msg_A" but not "x_msg_A".
    const QRegExp pattern(QString("^%1.*").arg(_prefix), Qt::CaseSensitive, QRegExp::RegExp);
    // Looking at direct children only pairs a match with its own parent, whose layout note()
    // needs. A root is itself tested only if its parent is in the list too.
    for (QWidget* parent : parents)
        for (QWidget* child : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (pattern.exactMatch(child->objectName()))
                note(parent, child);
}

void QWidgetFindAndReplace::note(QWidget* parent, QWidget* child)
{
    QLayout* layout = parent->layout();
    if (layout == nullptr) {
        std::cout << "No layout found in " << parent->objectName().toStdString() << " skipping "
                  << static_cast<const void*>(parent) << std::endl;
        return;
    }
    _found.insert(child, layout);
    _alive.insert(child, Guard{child, layout});
}

bool QWidgetFindAndReplace::replace(QWidget* old, QWidget* replacement)
{
    // Looks the widget up by address alone. The pointer may be stale, so it is not dereferenced
    // until the guard has shown that the widget still exists.
    const Guard guard = _alive.value(old);
    if (!_found.contains(old) || guard.widget.isNull() || guard.layout.isNull())
        return false;
    if (replacement != nullptr)
        std::cerr << "Replacing " << old->objectName().toStdString() << " with "
                  << replacement->objectName().toStdString() << std::endl;
    else
        std::cerr << "Hiding " << old->objectName().toStdString() << std::endl;
    _swaps.append(new swapper(old, replacement, guard.layout));
    if (replacement != nullptr)
        _replacements.append(replacement);
    return true;
}

QWidget* QWidgetFindAndReplace::replacedfrom(QWidget* old)
{
    // Newest first, so a widget replaced twice gives its latest replacement. Null comes back both
    // for a widget that was merely hidden and for one never swapped.
    for (auto it = _swaps.crbegin(); it != _swaps.crend(); ++it)
        if ((*it)->old() == old)
            return (*it)->replacement();
    return nullptr;
}

QList<QWidget*> QWidgetFindAndReplace::replaced() { return _replacements; }

void QWidgetFindAndReplace::restore()
{
    // Deleting a swapper puts its widget back. With the list then emptied, a further call, such as
    // the destructor's, finds nothing to undo.
    for (swapper* swap : _swaps)
        delete swap;
    _swaps.clear();
}

// ---------------------------------------------------------------- swapper

QWidgetFindAndReplace::swapper::swapper(QWidget* old, QWidget* replacement, QLayout* layout)
    : _old(old), _replacement(replacement), _layout(layout)
{
    if (old == nullptr || layout == nullptr)
        return;
    if (replacement != nullptr) {
        // Searches nested layouts too. A layout that no longer holds the old
        // widget is left as it was; the replacement is still shown.
        delete layout->replaceWidget(old, replacement, Qt::FindChildrenRecursively);
        replacement->show();
    }
    // With no replacement this is the whole swap: the widget keeps its place in the layout while
    // hidden, so the undo has no layout item to exchange.
    old->hide();
    old->setEnabled(false);
    layout->update();
}

QWidgetFindAndReplace::swapper::~swapper()
{
    // Once the form is gone there is nothing left to put back.
    if (_old.isNull() || _layout.isNull())
        return;
    if (!_replacement.isNull()) {
        // replaceWidget() returns the layout item it took out, which the caller then owns, or null
        // if the widget was not found. The delete frees that item, not the widget.
        delete _layout->replaceWidget(_replacement, _old, Qt::FindChildrenRecursively);
        // Not destroyed: from now on it belongs to the decorator that made it.
        _replacement->setParent(nullptr);
        _replacement->hide();
    }
    _old->show();
    _old->setEnabled(true);
    _layout->update();
}
