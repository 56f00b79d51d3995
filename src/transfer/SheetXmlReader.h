#pragma once
// A pull reader of UTF-8 XML with the few calls of QXmlStreamReader that reading a worksheet
// needs, several times faster: a sheet of a large catalogue is hundreds of megabytes of <c>
// elements. It checks what the sheet reader relies on (tags that match, known entities, valid
// UTF-8) and refuses a document type declaration, so no entity can expand.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QXmlStreamReader>

#include <vector>

class SheetXmlReader {
  public:
    explicit SheetXmlReader(QIODevice *device) : device_(device) {}

    // Whether a part can be read by this reader: UTF-8, as every workbook program writes it.
    static bool CanRead(const QByteArray &start);

    // A start element's attributes, valid until the next readNext(); each value decoded when
    // asked for (a cell's three attributes are most of a sheet).
    class Attributes {
      public:
        QStringView value(QLatin1StringView name) const;

      private:
        friend class SheetXmlReader;
        struct Attribute {
            QByteArrayView name;  // the local name
            QByteArrayView raw;   // as written, references and all
        };
        std::vector<Attribute> list_;
        std::size_t count_ = 0;
        SheetXmlReader *reader_ = nullptr;
        mutable std::vector<QString> decoded_;
    };

    bool atEnd() const { return atEnd_; }
    void readNext();
    bool isStartElement() const { return token_ == Token::Start; }
    bool isEndElement() const { return token_ == Token::End; }
    QStringView name() const { return name_; }
    const Attributes &attributes() const { return attributes_; }
    // As QXmlStreamReader's: called on a start element, ends on its end element.
    QString readElementText(
        QXmlStreamReader::ReadElementTextBehaviour behaviour = QXmlStreamReader::ErrorOnUnexpectedElement);
    void skipCurrentElement();
    bool hasError() const { return !error_.isEmpty(); }
    QString errorString() const { return error_; }

  private:
    enum class Token { None, Start, End, Text };

    bool fill(qsizetype bytes);
    qsizetype find(char c, qsizetype from);
    qsizetype find(const char *text, qsizetype from);
    void fail(const QString &message);
    bool decode(const char *data, qsizetype size, QString &out);
    bool startTag(qsizetype end);
    void setName(QByteArrayView qualified);

    QIODevice *device_;
    QByteArray buffer_;
    qsizetype at_ = 0;
    bool deviceDone_ = false;
    bool atEnd_ = false;
    bool rootSeen_ = false;
    bool pendingEnd_ = false;
    Token token_ = Token::None;
    QString name_, text_;
    QByteArray nameBytes_;
    Attributes attributes_;
    std::vector<QByteArray> openNames_;  // the qualified names of the open elements, reused
    std::size_t open_ = 0;
    QString error_;
};
