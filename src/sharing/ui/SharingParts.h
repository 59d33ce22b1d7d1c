#pragma once

#include <QString>

#include <functional>

class QGroupBox;
class QLabel;
class QLayout;
class QVBoxLayout;
class QWidget;

namespace folvia {

// The pieces the Network Sharing page is built of, made afresh on every rebuild: wrapped text
// that can be selected, headings, numbered steps and bullets, values with a Copy button, and
// checks marked good or bad with an optional button that fixes them.
namespace SharingParts {

QLabel* text(const QString& words, QWidget* parent, bool secondary = false, bool markdown = false);
QLabel* headline(const QString& words, QWidget* parent);
// A larger headline over a divider, starting a section of the page.
QWidget* sectionHeading(const QString& title, QWidget* parent);
// "1." and the words, in Markdown.
QWidget* step(int n, const QString& words, QWidget* parent);
QWidget* bullet(const QString& words, QWidget* parent);
// The value in a fixed-width font, and a button that copies it.
QWidget* copyRow(const QString& value, QWidget* parent);
// A green check and `goodText`, or a warning and `badText` with the button `fixTitle` (when
// given) that runs `fix`.
QWidget* check(bool good, const QString& goodText, const QString& badText, QWidget* parent,
               const QString& fixTitle = {}, std::function<void()> fix = {});
// A warning and the words.
QWidget* problemLabel(const QString& words, QWidget* parent);
// A group box; `column` gets its layout.
QGroupBox* group(QWidget* parent, QVBoxLayout*& column);
// Takes every item out of the layout, deleting its widget once control returns to the loop.
void clear(QLayout* layout);

}

}
