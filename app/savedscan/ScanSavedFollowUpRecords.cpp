/*
 * Turns the follow-up's saved records and named state values into compact JSON text and back. The
 * encoders build one object and hand it to `compact`; the decoders parse the text and test each
 * required key before building the record. Shared helpers hold the rules for whole numbers and
 * text lists, so the decoders agree on what is acceptable. A decoder gives a whole record or
 * nothing, never one that is partly filled. No state is kept between calls.
 */
#include "app/savedscan/ScanSavedFollowUpRecords.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ovelmere {

namespace {

std::string compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<QJsonObject> objectOf(const std::string& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// A single JSON value: wrapped in an array for the parser.
std::optional<QJsonValue> valueOf(const std::string& json)
{
    // Brackets also let the element count be tested: empty text becomes [] with size 0 and `1,2`
    // becomes [1,2] with size 2, and both are refused.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString("[" + json + "]"));
    if (!document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

std::optional<int64_t> integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // A double holds whole numbers exactly only up to 2^53, which is the limit here. 3.5 is
    // refused because its floor is 3.
    if (std::floor(number) != number || std::fabs(number) > 9.007199254740992e15)
        return std::nullopt;
    return static_cast<int64_t>(number);
}

std::optional<std::vector<std::string>> textsOf(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    std::vector<std::string> texts;
    for (const QJsonValue& item : value.toArray()) {
        // One item that is not text refuses the whole list, so messages are not dropped silently.
        if (!item.isString())
            return std::nullopt;
        texts.push_back(item.toString().toStdString());
    }
    return texts;
}

QJsonArray arrayOf(const std::vector<std::string>& texts)
{
    QJsonArray array;
    for (const std::string& text : texts)
        array.append(QString::fromStdString(text));
    return array;
}

}  // namespace

std::string encodeRecord(const TerminalResult& result)
{
    QJsonObject object{{"completed", result.completed}, {"messages", arrayOf(result.messages)}};
    // Absent optionals are left out rather than written as null, because `decodeTerminalResult`
    // refuses a null under these keys.
    if (result.jobID)
        object.insert("jobID", QString::fromStdString(*result.jobID));
    if (result.generation)
        object.insert("generation", static_cast<double>(*result.generation));
    return compact(object);
}

std::string encodeRecord(const AnalysisReceipt& receipt)
{
    return compact({{"jobID", QString::fromStdString(receipt.jobID)},
                    {"generation", static_cast<double>(receipt.generation)},
                    {"message", QString::fromStdString(receipt.message)}});
}

std::string encodeRecord(const MaterializationReceipt& receipt)
{
    return compact({{"jobID", QString::fromStdString(receipt.jobID)},
                    {"generation", static_cast<double>(receipt.generation)},
                    {"completed", receipt.completed},
                    {"messages", arrayOf(receipt.messages)}});
}

std::optional<TerminalResult> decodeTerminalResult(const std::string& text)
{
    const auto object = objectOf(text);
    // A missing key reads as an undefined value, which is not a bool, so a missing key and a wrong
    // type leave by the same path.
    if (!object || !(*object)["completed"].isBool())
        return std::nullopt;
    const auto messages = textsOf((*object)["messages"]);
    if (!messages)
        return std::nullopt;
    TerminalResult result{.completed = (*object)["completed"].toBool(), .messages = *messages};
    if (object->contains("jobID")) {
        if (!(*object)["jobID"].isString())
            return std::nullopt;
        result.jobID = (*object)["jobID"].toString().toStdString();
    }
    // The generation may be missing, but one that is present and not a whole number refuses the
    // record. Otherwise a damaged value would look like a result saved without a generation.
    if (object->contains("generation")) {
        result.generation = integerOf((*object)["generation"]);
        if (!result.generation)
            return std::nullopt;
    }
    return result;
}

std::optional<AnalysisReceipt> decodeAnalysisReceipt(const std::string& text)
{
    const auto object = objectOf(text);
    if (!object || !(*object)["jobID"].isString() || !(*object)["message"].isString())
        return std::nullopt;
    const auto generation = integerOf((*object)["generation"]);
    if (!generation)
        return std::nullopt;
    return AnalysisReceipt{.jobID = (*object)["jobID"].toString().toStdString(),
                           .generation = *generation,
                           .message = (*object)["message"].toString().toStdString()};
}

std::optional<MaterializationReceipt> decodeMaterializationReceipt(const std::string& text)
{
    const auto object = objectOf(text);
    if (!object || !(*object)["jobID"].isString() || !(*object)["completed"].isBool())
        return std::nullopt;
    const auto generation = integerOf((*object)["generation"]);
    const auto messages = textsOf((*object)["messages"]);
    if (!generation || !messages)
        return std::nullopt;
    return MaterializationReceipt{.jobID = (*object)["jobID"].toString().toStdString(),
                                  .generation = *generation,
                                  .completed = (*object)["completed"].toBool(),
                                  .messages = *messages};
}

std::string encodeStateText(const std::string& text)
{
    const std::string wrapped = QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact).toStdString();
    // The text is written as a one-item array so that the JSON writer does the escaping, then the
    // brackets are cut off: ["abc"] becomes "abc" with its quotation marks. This relies on the
    // compact form, which puts no space or line break around the brackets.
    return wrapped.substr(1, wrapped.size() - 2);
}

std::string encodeStateBool(bool value)
{
    return value ? "true" : "false";
}

std::optional<std::string> decodeStateText(const std::string& json)
{
    const auto value = valueOf(json);
    if (!value || !value->isString())
        return std::nullopt;
    return value->toString().toStdString();
}

std::optional<bool> decodeStateBool(const std::string& json)
{
    const auto value = valueOf(json);
    // Only the JSON words true and false pass; 1 and "true" in quotation marks both give absent.
    if (!value || !value->isBool())
        return std::nullopt;
    return value->toBool();
}

std::optional<int64_t> decodeStateInteger(const std::string& json)
{
    const auto value = valueOf(json);
    if (!value)
        return std::nullopt;
    return integerOf(*value);
}

}  // namespace ovelmere
