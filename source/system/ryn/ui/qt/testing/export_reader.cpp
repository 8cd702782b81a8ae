/*
 * Walks the export token by token, with a pointer to the string that the current element's text
 * belongs to, or null where text is to be dropped.
 */
#include <ryn_ui/testing/export_reader.h>

#include <QString>
#include <QXmlStreamReader>

namespace ryn_ui_testing {

bool read_export(const std::u16string& text, std::vector<exported_event>& events, std::string& error) {
    QXmlStreamReader xml(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    std::string* into = nullptr;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() == u"event")
                events.emplace_back();
            // Without an event yet there is nothing to fill, so a type or source before the first
            // event is ignored.
            into = events.empty()            ? nullptr
                   : xml.name() == u"type"   ? &events.back().type
                   : xml.name() == u"source" ? &events.back().source
                                             : nullptr;
            break;
        case QXmlStreamReader::Characters:
            if (into)
                *into += xml.text().toString().toStdString();
            break;
        case QXmlStreamReader::EndElement:
            into = nullptr;
            break;
        default:
            break;
        }
    }
    // Events read before an error stay in the vector, which is not emptied at the start either.
    if (!xml.hasError())
        return true;
    error = xml.errorString().toStdString() + " at line " + std::to_string(xml.lineNumber());
    return false;
}

} // namespace ryn_ui_testing
