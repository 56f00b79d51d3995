#pragma once
// A one-line text that gives way to its neighbours: cut in the middle with "…" where its place is
// too narrow (a long library path on a large desk font), whole in its tooltip. text() is the
// whole text.

#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

    // The text as it is drawn at the label's present width.
    QString shownText() const;
    // A few characters wide at the least; sizeHint() stays the whole text's.
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
};
