#pragma once
// 标签与借书证: barcode labels for the books or cards for the readers. The selection, the sheet and
// the first free label of a partly used sheet; a preview of the first page painted by the drawing
// that writes the PDF; then the PDF, beside a bar and 取消.

#include "transfer/Labels.h"

#include <QWidget>

class CommandRun;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class SavedFile;
class WorkBar;

class LabelsPage : public QWidget {
    Q_OBJECT
  public:
    explicit LabelsPage(QWidget *parent = nullptr);

    QRadioButton *forBooks;
    QRadioButton *forCards;
    QComboBox *selection;  // all, a range of numbers, added since a day, a list of numbers
    QLineEdit *fromNumber;
    QLineEdit *toNumber;
    QDateEdit *addedSince;
    QPlainTextEdit *numberList;
    QComboBox *sheetLayout;
    QSpinBox *startAt;
    QLineEdit *className;
    QPushButton *previewButton;
    QPushButton *writePdf;
    QLabel *preview;
    QLabel *previewText;
    SavedFile *saved;
    CommandRun *run;
    WorkBar *work;

    // The first page as the PDF will have it, at this width in pixels (the window's preview).
    QImage previewImage() const { return previewImage_; }
    // Reads what the selection picks and paints the preview.
    void showPreview();
    // Writes the PDF to `file` on the command's thread; a cancelled one leaves no file.
    void writeTo(const QString &file);

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    // The preview picture at the size its place has now.
    void fitPreview();
    struct Picked {
        std::vector<BookLabel> books;
        std::vector<ReaderCard> cards;
        QStringList unknown;
    };
    // What the selection picks (on the calling thread's own connection). Throws DbError.
    Picked read() const;
    BookSelection bookSelection() const;
    LabelSheet sheet() const;
    void paintPreview();
    void arrange();

    Picked picked_;
    bool havePicked_ = false;
    QImage previewImage_;
};
