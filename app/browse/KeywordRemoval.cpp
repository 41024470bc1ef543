/*
 * Gathers the keywords a query asks for and puts the question that comes before they are removed
 * from photos. The labels come from the query's conditions, the wording is built apart from any
 * window, and the modal box shows that wording and hands back yes or no. Nothing is removed here,
 * so the caller has to act on the answer.
 */
#include "app/browse/KeywordRemoval.h"

#include <algorithm>

#include <QMessageBox>
#include <QPushButton>

namespace ovelmere {

std::vector<std::string> queryKeywordLabels(const std::vector<coreapi::QueryPredicate>& predicates)
{
    std::vector<std::string> labels;
    for (const coreapi::QueryPredicate& predicate : predicates) {
        if (predicate.kind != "keyword_has" || !predicate.value)
            continue;
        // Trimming comes before the duplicate check, so " sky" and "sky" give one label, and a
        // value of blanks is dropped. The linear search keeps the query's order.
        const std::string label = QString::fromStdString(*predicate.value).trimmed().toStdString();
        if (!label.empty() && std::find(labels.begin(), labels.end(), label) == labels.end())
            labels.push_back(label);
    }
    return labels;
}

KeywordRemovalQuestion keywordRemovalQuestion(const std::vector<std::string>& keywords, size_t photoCount)
{
    const QString photos = photoCount == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(photoCount);
    QStringList quoted;
    for (const std::string& keyword : keywords)
        quoted << QStringLiteral("\u201C") + QString::fromStdString(keyword) + QStringLiteral("\u201D");
    KeywordRemovalQuestion question;
    // The singular branch reads the first quoted name, so it is taken for exactly one keyword. Two
    // keywords on 3 photos give "Remove 2 keywords from 3 photos?", and their names move to the
    // informative text.
    question.text = keywords.size() == 1
                        ? QStringLiteral("Remove keyword ") + quoted.first() + QStringLiteral(" from ") + photos +
                              QStringLiteral("?")
                        : QStringLiteral("Remove ") + QString::number(keywords.size()) + QStringLiteral(" keywords from ") +
                              photos + QStringLiteral("?");
    question.informativeText = (keywords.size() == 1 ? QString() : quoted.join(QStringLiteral(", ")) + QStringLiteral("\n\n")) +
                               QStringLiteral("Keywords nested under them are removed too. Photos that no longer match "
                                              "the query leave the view.");
    return question;
}

bool confirmKeywordRemoval(const std::vector<std::string>& keywords, size_t photoCount, QWidget* parent)
{
    if (keywords.empty())
        return false;
    const KeywordRemovalQuestion question = keywordRemovalQuestion(keywords, photoCount);
    QMessageBox alert(QMessageBox::Warning, question.text, question.text, QMessageBox::NoButton, parent);
    alert.setInformativeText(question.informativeText);
    alert.setAccessibleName(question.text);
    alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* remove = alert.addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    alert.exec();
    // Cancelling or closing the box leaves another button or none here, so just a click on Remove
    // counts as consent.
    return alert.clickedButton() == remove;
}

}  // namespace ovelmere
