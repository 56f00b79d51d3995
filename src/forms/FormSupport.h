#pragma once
// What the working windows share: twips, their outer size, and their life as MDI children.

#include <QRect>
#include <QSize>

class QMdiArea;
class QMdiSubWindow;
class QAbstractButton;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QString;
class QWidget;
class WorkingWindow;

// Layout numbers are twips (1/1440 inch), converted through the screen's logical DPI. A desk font
// larger than the 9 pt the layout was drawn for enlarges every twip in proportion.
int TwipsToPixelsX(double twips);
int TwipsToPixelsY(double twips);
double PixelsToTwipsX(int pixels);
double PixelsToTwipsY(int pixels);
QRect TwipsRect(int left, int top, int width, int height);
void PlaceInTwips(QWidget *control, int left, int top, int width, int height);

// With a desk font larger than the layout's, widens each label and button of a loaded window that
// is narrower than its text asks. At the layout's font every box keeps its twips.
void FitTextsToFont(QWidget *form);

// The outer size of a working window (border and caption included), in pixels: its MDI sub-window's
// size, or its frame's size as a top-level window.
QSize OuterSize(const QWidget *form);
bool IsMinimized(const QWidget *form);

// A label and a text box placed in twips; the text box takes any length and centres its text.
QLabel *PlacedLabel(QWidget *parent, const QString &name, const QString &text, const QRect &twips);
QLineEdit *PlacedField(QWidget *parent, const QString &name, const QRect &twips);

// The label names its field: it is the field's buddy, and a screen reader says its text (without
// the closing colon and blanks) on the field.
void LabelField(QLabel *label, QWidget *field);
// What a screen reader says on a field that has no label of its own.
void NameField(QWidget *field, const QString &name);

// A command button placed in twips that Enter presses only when it has the focus: neither the
// window's default button nor one that becomes it on focus.
QPushButton *PlainButton(QWidget *parent, const QString &name, const QString &text, const QRect &twips);

// Unloads a working window: inside the main window its MDI frame closes with it.
void UnloadForm(QWidget *form);

// Enter anywhere in a form presses its default button (a focused button takes Enter itself
// before the form sees it). True when the key was Enter.
bool PressOnEnter(QKeyEvent *event, QAbstractButton *defaultButton);

// A text box without the toolkit's default limit of 32767 characters: the fields take any length.
void LiftLengthLimit(QLineEdit *edit);
// A text box that holds at most `characters` characters, typed, pasted or set; an emoji or any
// other character beyond the basic plane counts as one and is never cut in half.
void LimitCharacters(QLineEdit *edit, int characters);
// Typed Chinese sits in the middle of the field's height, not high under its top edge.
void CentreTextVertically(QLineEdit *edit);
// A password field: every character shows as "*" whatever the style's own mask.
void MaskWithAsterisks(QLineEdit *edit);

// Loads a working window and puts it into the area as a maximised child that is destroyed when it
// closes. From then on the window hears each time it becomes the active child.
QMdiSubWindow *ShowInMdiArea(QMdiArea *area, WorkingWindow *form);
