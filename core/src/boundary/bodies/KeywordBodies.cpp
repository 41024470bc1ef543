// Bodies of the keyword, collection, colour-label and rating operations. Their
// catalogue functions take the catalogue lock themselves; each runs on a thread of
// its own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/InputBounds.h"
#include "boundary/OffloadedOperation.h"
#include "keywords/CurationEdits.h"
#include "keywords/KeywordCollections.h"
#include "keywords/KeywordCopies.h"
#include "keywords/KeywordEdits.h"
#include "keywords/KeywordReads.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;
using Ids = std::vector<int64_t>;
using Texts = std::vector<std::string>;

}  // namespace

OperationPtr<std::vector<KeywordRow>> keywords_for_image(int64_t image_id)
{
    return offloadedOperation<std::vector<KeywordRow>>([=] { return keywordsForImage(image_id); });
}

OperationPtr<std::vector<KeywordRow>> hidden_keywords_for_image(int64_t image_id)
{
    return offloadedOperation<std::vector<KeywordRow>>([=] { return hiddenKeywordsForImage(image_id); });
}

// The two flags stand side by side and have the same type, so a call that swaps
// include_collections and include_orphaned compiles and asks for other rows.
OperationPtr<std::vector<KeywordManagementRow>> keyword_management_rows(std::string origin, bool include_collections,
                                                                        bool include_orphaned)
{
    return offloadedOperation<std::vector<KeywordManagementRow>>(
        [=] { return keywordManagementRows(origin, include_collections, include_orphaned); });
}

OperationPtr<std::vector<KeywordNode>> keyword_vocabulary()
{
    return offloadedOperation<std::vector<KeywordNode>>([] { return keywordVocabulary(); });
}

// Despite its name this read is given an origin, which it hands to keywordVocabularyForOrigin.
// keyword_vocabulary takes no origin and goes through a different function, so the two are not
// interchangeable.
OperationPtr<std::vector<KeywordNode>> keyword_vocabulary_all(std::string origin)
{
    return offloadedOperation<std::vector<KeywordNode>>([=] { return keywordVocabularyForOrigin(origin); });
}

OperationPtr<Texts> keyword_labels()
{
    return offloadedOperation<Texts>([] { return keywordLabels(); });
}

OperationPtr<Texts> collection_labels()
{
    return offloadedOperation<Texts>([] { return collectionLabels(); });
}

// The store functions judge empty and separator-holding names with their own messages;
// the boundary bounds only the sizes.
constexpr boundary::KeywordNames kNamesToStore = boundary::KeywordNames::leftToStore;

// The path is given as segments and is checked on the calling thread, before a thread is started.
// A refused path yields a completed operation holding 0 and the store is not called. The caller
// sees just that number: no message travels with it.
OperationPtr<uint64_t> assign_keyword_for_ids(Ids ids, Texts segments)
{
    if (boundary::refusedInput("assign_keyword_for_ids", boundary::keywordSegmentsRefusal(segments, kNamesToStore)))
        return boundary::readyOperation<uint64_t>(0);
    return offloadedOperation<uint64_t>([=] { return assignKeywordForIds(ids, segments); });
}

// Takes the keyword as one path text, so it is checked with keywordPathRefusal where
// assign_keyword_for_ids checks a list of segments. A refusal again gives 0 without reaching the
// store.
OperationPtr<uint64_t> remove_keyword_for_ids(Ids ids, std::string keyword_path)
{
    if (boundary::refusedInput("remove_keyword_for_ids", boundary::keywordPathRefusal(keyword_path, kNamesToStore)))
        return boundary::readyOperation<uint64_t>(0);
    return offloadedOperation<uint64_t>([=] { return removeKeywordForIds(ids, keyword_path); });
}

OperationPtr<uint64_t> restore_keyword_for_ids(Ids ids, std::string keyword_path)
{
    if (boundary::refusedInput("restore_keyword_for_ids", boundary::keywordPathRefusal(keyword_path, kNamesToStore)))
        return boundary::readyOperation<uint64_t>(0);
    return offloadedOperation<uint64_t>([=] { return restoreKeywordForIds(ids, keyword_path); });
}

// The path is checked first, and || stops there if it is refused. The new label is a single name
// and goes through nameRefusal, without the kNamesToStore mode that leaves some judgements to the
// store. Either refusal gives 0 and renames nothing.
OperationPtr<uint64_t> rename_keyword(Texts target_path, std::string new_label)
{
    if (boundary::refusedInput("rename_keyword", boundary::keywordSegmentsRefusal(target_path, kNamesToStore)) ||
        boundary::refusedInput("rename_keyword", boundary::nameRefusal(new_label, "The new keyword label")))
        return boundary::readyOperation<uint64_t>(0);
    return offloadedOperation<uint64_t>([=] { return renameKeyword(target_path, new_label); });
}

// Both paths are bounded before anything is moved, so a refused new parent leaves the source
// keyword where it is. The source comes first; swapping the two would compile.
OperationPtr<uint64_t> reparent_keyword(Texts source_path, Texts new_parent)
{
    if (boundary::refusedInput("reparent_keyword", boundary::keywordSegmentsRefusal(source_path, kNamesToStore)) ||
        boundary::refusedInput("reparent_keyword", boundary::keywordSegmentsRefusal(new_parent, kNamesToStore)))
        return boundary::readyOperation<uint64_t>(0);
    return offloadedOperation<uint64_t>([=] { return reparentKeyword(source_path, new_parent); });
}

// All labels are checked before the operation starts, so one refused label stops the whole
// request: with three labels of which the second is refused, the first is not added either and the
// result is 0. An empty list passes the loop and is left to addImagesToCollections.
OperationPtr<uint64_t> add_collection_labels_for_ids(Ids ids, Texts labels)
{
    for (const std::string& label : labels)
        if (boundary::refusedInput("add_collection_labels_for_ids", boundary::nameRefusal(label, "The collection name")))
            return boundary::readyOperation<uint64_t>(0);
    return offloadedOperation<uint64_t>([=] { return addImagesToCollections(ids, labels); });
}

// Follows the same all-or-nothing check as add_collection_labels_for_ids: no image leaves a
// collection if one of the names is refused.
OperationPtr<uint64_t> remove_images_from_collections(Ids ids, Texts labels)
{
    for (const std::string& label : labels)
        if (boundary::refusedInput("remove_images_from_collections", boundary::nameRefusal(label, "The collection name")))
            return boundary::readyOperation<uint64_t>(0);
    return offloadedOperation<uint64_t>([=] { return removeImagesFromCollections(ids, labels); });
}

// Goes through assignColorKeywordForIds, whereas update_color_label_for_ids calls
// updateColorLabelForIds. The label is required here and optional there, so this operation has no
// way to pass "no label".
OperationPtr<uint64_t> apply_color_labels_for_ids(Ids ids, std::string color_label)
{
    return offloadedOperation<uint64_t>([=] { return assignColorKeywordForIds(ids, color_label); });
}

// Sources come first and destinations second. Both lists have the same type, so a swap compiles
// and would copy in the other direction. How the two lists are paired is left to
// copyKeywordRowsForImagePairs.
OperationPtr<uint64_t> copy_image_keywords(Ids source_ids, Ids destination_ids)
{
    return offloadedOperation<uint64_t>([=] { return copyKeywordRowsForImagePairs(source_ids, destination_ids); });
}

OperationPtr<uint64_t> mirror_raw_jpeg_pair_values()
{
    return offloadedOperation<uint64_t>([] { return mirrorKeywordRowsAcrossPairs(); });
}

OperationPtr<uint64_t> update_rating_for_ids(Ids ids, uint32_t rating)
{
    return offloadedOperation<uint64_t>([=] { return updateRatingForIds(ids, rating); });
}

// The flag is optional: nullopt is handed on as such and stays distinct from an empty text. The
// colour-label operations below carry their value in the same way.
OperationPtr<uint64_t> update_flag_for_ids(Ids ids, std::optional<std::string> flag)
{
    return offloadedOperation<uint64_t>([=] { return updateFlagForIds(ids, flag); });
}

OperationPtr<uint64_t> update_color_label_for_ids(Ids ids, std::optional<std::string> color_label)
{
    return offloadedOperation<uint64_t>([=] { return updateColorLabelForIds(ids, color_label); });
}

// The forms that take a file path address one photo and answer with a bool, while the forms that
// take ids answer with a number. The rating is handed on unchanged in both, 0 included.
OperationPtr<bool> update_image_rating(std::string file_path, uint32_t rating)
{
    return offloadedOperation<bool>([=] { return updateImageRating(file_path, rating); });
}

OperationPtr<bool> update_image_flag(std::string file_path, std::optional<std::string> flag)
{
    return offloadedOperation<bool>([=] { return updateImageFlag(file_path, flag); });
}

OperationPtr<bool> update_image_color_label(std::string file_path, std::optional<std::string> color_label)
{
    return offloadedOperation<bool>([=] { return updateImageColorLabel(file_path, color_label); });
}

// rotation is signed, so a negative value arrives at updateImageRotation as negative and is not
// wrapped or normalised on the way.
OperationPtr<bool> update_image_rotation(std::string file_path, int32_t rotation)
{
    return offloadedOperation<bool>([=] { return updateImageRotation(file_path, rotation); });
}

}  // namespace ovelmere::core::api::bodies
