#pragma once
// The program's own pictures, drawn at run time for the size and device pixel ratio they are shown
// at: window icons, toolbar images and the login window's side picture. The program's icon is the
// package's artwork.

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

QIcon MainWindowIcon();
QIcon LoginWindowIcon();
QIcon HelpWindowIcon();

// The toolbar image of a button key (borrow, return, readersear, search, sno, bno, config, help);
// an empty icon for any other key.
QIcon ToolbarImage(const QString &key);

// Shelves of books over a calm gradient, for the login window's left edge.
QPixmap LoginPicture(const QSize &size, qreal devicePixelRatio);
