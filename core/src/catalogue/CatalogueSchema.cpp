/*
 * Holds the SQL text that builds the catalogue; nothing here runs it. Each group of tables has its
 * own script, and catalogueSchemaBatch joins twelve of them into one batch in a fixed order, while
 * the unreadable-file and search-index scripts stay apart as constants of their own. The scripts
 * serve new and older files alike: CREATE ... IF NOT EXISTS builds what is absent, then ALTER ...
 * ADD COLUMN IF NOT EXISTS adds columns that an existing table lacks. A column added to an
 * existing table therefore belongs in both places. The order matters where one script reads
 * another's table, as the keyword back-fill reads images.
 */
#include "catalogue/CatalogueSchema.h"

namespace ovelmere::core {

// Keyed by path, so a file has at most one row and a repeated failure has to update that row
// instead of inserting a second. Keeping first_failed_at apart from last_failed_at lets such an
// update move the later time and leave the earlier one alone. Every other column is NOT NULL
// without a default, so an insert must supply all six values. The text is a single statement with
// no closing semicolon; a second statement would need one in between.
const std::string_view kUnreadableFileTableSql =
    "CREATE TABLE IF NOT EXISTS unreadable_file (file_path TEXT PRIMARY KEY, file_size BIGINT NOT NULL, "
    "modified_epoch BIGINT NOT NULL, first_failed_at BIGINT NOT NULL, last_failed_at BIGINT NOT NULL, "
    "reason TEXT NOT NULL)";

// Both tables use image_id as the key, so an image is listed at most once in each and marking it
// again must update or ignore the existing row. The generation column has no default: the writer
// has to draw the number from the sequence itself, or the NOT NULL rejects the insert. No foreign
// key leads to images, so a row here can outlive its image, which a queue of pending deletes
// depends on.
const std::string_view kSearchIndexTablesSql = R"SQL(
CREATE SEQUENCE IF NOT EXISTS image_vector_stale_generation_seq START 1;
CREATE TABLE IF NOT EXISTS image_vector_stale (image_id BIGINT PRIMARY KEY, generation BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS image_vector_pending_delete (image_id BIGINT PRIMARY KEY);
)SQL";

// Builds SQL text that yields the part of a path before its last slash, without the slash. The
// argument is pasted in four times as it stands, neither quoted nor escaped, so it must be a
// column name or SQL expression, never a path value. A NULL path gives NULL, not empty text,
// because the INSTR test is then not true and the ELSE branch works on NULL.
std::string directoryPathExpression(std::string_view pathColumn)
{
    // The bare SUBSTRING form gives back the whole path when it holds no "/"; the CASE
    // keeps the stated meaning (empty text) for such paths and is identical otherwise.
    const std::string c(pathColumn);
    // SQL has no direct search for the last slash, so the text is reversed and the first one is
    // found there. For 'a/b/c.jpg' the length is 9 and the reversed text 'gpj.c/b/a' has its slash
    // at position 6, so the first 9 - 6 = 3 characters remain: 'a/b'. For '/c.jpg' the sum is 6 -
    // 6 = 0, so a file directly under the root gives empty text, the same answer as a path with no
    // slash.
    return "CASE WHEN INSTR(" + c + ", '/') = 0 THEN '' ELSE SUBSTRING(" + c + ", 1, LENGTH(" + c + ") - INSTR(REVERSE(" +
           c + "), '/')) END";
}

namespace {

// The columns without an ALTER line, such as file_path, rating and rotation, are taken to exist in
// every older file. The ALTER adds is_video with neither NOT NULL nor a default, so the UPDATE
// after it turns the NULLs of old rows into FALSE; its WHERE clause leaves a current file with no
// rows to touch. Don't add an index here under a name from the retired lists in CatalogueOpen.h:
// each open would build it and then drop it again. The index on directory_path is also absent here
// because it is made after that column's repair.
const char* const kImages = R"SQL(
CREATE SEQUENCE IF NOT EXISTS images_id_seq START 1;
CREATE TABLE IF NOT EXISTS images (
    id INTEGER PRIMARY KEY DEFAULT nextval('images_id_seq'),
    file_path TEXT NOT NULL UNIQUE,
    file_size BIGINT NOT NULL,
    file_name TEXT NOT NULL,
    file_extension TEXT,
    file_stem VARCHAR,
    image_kind VARCHAR,
    directory_path VARCHAR,
    created_timestamp INTEGER NOT NULL,
    modified_timestamp INTEGER NOT NULL,
    camera_make TEXT,
    camera_model TEXT,
    lens_model TEXT,
    focal_length DOUBLE,
    aperture DOUBLE,
    shutter_speed DOUBLE,
    iso INTEGER,
    capture_datetime TEXT,
    pixel_width INTEGER,
    pixel_height INTEGER,
    color_space TEXT,
    bit_depth INTEGER,
    gps_latitude DOUBLE,
    gps_longitude DOUBLE,
    gps_altitude DOUBLE,
    copyright TEXT,
    creator TEXT,
    description TEXT,
    rating INTEGER,
    flag TEXT,
    color_label TEXT,
    rotation INTEGER DEFAULT 0,
    focus_score DOUBLE,
    focus_basis TEXT,
    focus_human_score DOUBLE,
    focus_animal_score DOUBLE,
    focus_foreground_score DOUBLE,
    focus_saliency_score DOUBLE,
    focus_animal_pose_score DOUBLE,
    focus_whole_image_score DOUBLE,
    focus_algorithm_version TEXT,
    focus_analysis_status TEXT,
    focus_analysis_attempt_id TEXT,
    focus_scored_at TIMESTAMP,
    face_count INTEGER,
    face_quality_best DOUBLE,
    face_quality_average DOUBLE,
    face_quality_min DOUBLE,
    face_eyes_open_count INTEGER,
    face_blink_risk_count INTEGER,
    negative_detection_status TEXT,
    negative_detection_version TEXT,
    negative_detection_run_id TEXT,
    negative_confidence DOUBLE,
    negative_kind TEXT,
    negative_signals TEXT,
    is_video BOOLEAN NOT NULL DEFAULT FALSE,
    duration_seconds DOUBLE,
    frame_rate DOUBLE,
    video_kind TEXT,
    video_codec TEXT,
    video_bitrate BIGINT,
    color_primaries TEXT,
    color_transfer TEXT,
    color_matrix TEXT,
    color_range TEXT,
    dv_profile INTEGER,
    has_audio BOOLEAN,
    audio_codec TEXT,
    audio_channels INTEGER,
    audio_sample_rate INTEGER,
    audio_bitrate BIGINT,
    live_photo_id TEXT,
    external_source_id TEXT,
    indexed_timestamp TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    capture_date_was_read BOOLEAN
);
ALTER TABLE images ADD COLUMN IF NOT EXISTS file_stem VARCHAR;
ALTER TABLE images ADD COLUMN IF NOT EXISTS image_kind VARCHAR;
ALTER TABLE images ADD COLUMN IF NOT EXISTS directory_path VARCHAR;
ALTER TABLE images ADD COLUMN IF NOT EXISTS capture_date_was_read BOOLEAN;
ALTER TABLE images ADD COLUMN IF NOT EXISTS focus_score DOUBLE;
ALTER TABLE images ADD COLUMN IF NOT EXISTS focus_basis TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS focus_human_score DOUBLE;
ALTER TABLE images ADD COLUMN IF NOT EXISTS focus_animal_score DOUBLE;
ALTER TABLE images ADD COLUMN IF NOT EXISTS focus_foreground_score DOUBLE;
ALTER TABLE images ADD COLUMN IF NOT EXISTS focus_saliency_score DOUBLE;
ALTER TABLE images ADD COLUMN IF NOT EXISTS focus_animal_pose_score DOUBLE;
ALTER TABLE images ADD COLUMN IF NOT EXISTS focus_whole_image_score DOUBLE;
ALTER TABLE images ADD COLUMN IF NOT EXISTS focus_algorithm_version TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS focus_analysis_status TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS focus_analysis_attempt_id TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS focus_scored_at TIMESTAMP;
ALTER TABLE images ADD COLUMN IF NOT EXISTS face_count INTEGER;
ALTER TABLE images ADD COLUMN IF NOT EXISTS face_quality_best DOUBLE;
ALTER TABLE images ADD COLUMN IF NOT EXISTS face_quality_average DOUBLE;
ALTER TABLE images ADD COLUMN IF NOT EXISTS face_quality_min DOUBLE;
ALTER TABLE images ADD COLUMN IF NOT EXISTS face_eyes_open_count INTEGER;
ALTER TABLE images ADD COLUMN IF NOT EXISTS face_blink_risk_count INTEGER;
ALTER TABLE images ADD COLUMN IF NOT EXISTS negative_detection_status TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS negative_detection_version TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS negative_detection_run_id TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS negative_confidence DOUBLE;
ALTER TABLE images ADD COLUMN IF NOT EXISTS negative_kind TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS negative_signals TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS is_video BOOLEAN;
UPDATE images SET is_video = FALSE WHERE is_video IS NULL;
ALTER TABLE images ADD COLUMN IF NOT EXISTS duration_seconds DOUBLE;
ALTER TABLE images ADD COLUMN IF NOT EXISTS frame_rate DOUBLE;
ALTER TABLE images ADD COLUMN IF NOT EXISTS video_kind TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS video_codec TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS video_bitrate BIGINT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS color_primaries TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS color_transfer TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS color_matrix TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS color_range TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS dv_profile INTEGER;
ALTER TABLE images ADD COLUMN IF NOT EXISTS has_audio BOOLEAN;
ALTER TABLE images ADD COLUMN IF NOT EXISTS audio_codec TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS audio_channels INTEGER;
ALTER TABLE images ADD COLUMN IF NOT EXISTS audio_sample_rate INTEGER;
ALTER TABLE images ADD COLUMN IF NOT EXISTS audio_bitrate BIGINT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS live_photo_id TEXT;
ALTER TABLE images ADD COLUMN IF NOT EXISTS external_source_id TEXT;
CREATE INDEX IF NOT EXISTS idx_camera_model ON images(camera_model);
CREATE INDEX IF NOT EXISTS idx_capture_datetime ON images(capture_datetime);
CREATE INDEX IF NOT EXISTS idx_created_timestamp ON images(created_timestamp);
CREATE INDEX IF NOT EXISTS idx_file_extension ON images(file_extension);
)SQL";

// Face rows are unique per image, algorithm version and face index, so results of two versions can
// stand side by side, while a second run of the same version must clear or update the old rows
// first. A cluster_id has meaning only together with its run_id: cluster 3 of one run has nothing
// to do with cluster 3 of another. The member table's key lets a face join at most one cluster per
// run. No foreign keys tie these tables together, so deleting a face leaves its cluster rows in
// place unless the caller removes them too.
const char* const kFaces = R"SQL(
CREATE SEQUENCE IF NOT EXISTS face_observation_id_seq START 1;
CREATE TABLE IF NOT EXISTS face_observation (
    id INTEGER PRIMARY KEY DEFAULT nextval('face_observation_id_seq'),
    image_id INTEGER NOT NULL,
    analyzed_image_id INTEGER NOT NULL,
    face_index INTEGER NOT NULL,
    algorithm_version TEXT NOT NULL,
    analysis_run_id TEXT NOT NULL,
    bounding_box_x DOUBLE NOT NULL,
    bounding_box_y DOUBLE NOT NULL,
    bounding_box_width DOUBLE NOT NULL,
    bounding_box_height DOUBLE NOT NULL,
    detection_confidence DOUBLE,
    face_capture_quality DOUBLE,
    face_focus_score DOUBLE,
    left_eye_open_score DOUBLE,
    right_eye_open_score DOUBLE,
    eyes_open_score DOUBLE,
    blink_risk_score DOUBLE,
    left_eye_x DOUBLE,
    left_eye_y DOUBLE,
    right_eye_x DOUBLE,
    right_eye_y DOUBLE,
    nose_x DOUBLE,
    nose_y DOUBLE,
    mouth_left_x DOUBLE,
    mouth_left_y DOUBLE,
    mouth_right_x DOUBLE,
    mouth_right_y DOUBLE,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (image_id, algorithm_version, face_index)
);
CREATE INDEX IF NOT EXISTS idx_face_observation_image ON face_observation(image_id);
CREATE INDEX IF NOT EXISTS idx_face_observation_analyzed_image ON face_observation(analyzed_image_id);
CREATE INDEX IF NOT EXISTS idx_face_observation_algorithm ON face_observation(algorithm_version);
CREATE INDEX IF NOT EXISTS idx_face_observation_run ON face_observation(analysis_run_id);
CREATE TABLE IF NOT EXISTS face_vector_pending_delete (
    face_observation_id INTEGER PRIMARY KEY,
    enqueued_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS face_cluster_run (
    run_id TEXT PRIMARY KEY,
    face_algorithm_version TEXT NOT NULL,
    model_version TEXT NOT NULL,
    preprocessing_version TEXT NOT NULL,
    threshold DOUBLE NOT NULL,
    cluster_count INTEGER NOT NULL,
    member_count INTEGER NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS face_cluster_member (
    run_id TEXT NOT NULL,
    cluster_id INTEGER NOT NULL,
    face_observation_id INTEGER NOT NULL,
    image_id INTEGER NOT NULL,
    analyzed_image_id INTEGER NOT NULL,
    face_index INTEGER NOT NULL,
    member_rank INTEGER NOT NULL,
    cluster_size INTEGER NOT NULL,
    nearest_neighbor_face_observation_id INTEGER,
    nearest_neighbor_cosine DOUBLE,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (run_id, face_observation_id)
);
CREATE INDEX IF NOT EXISTS idx_face_cluster_member_run ON face_cluster_member(run_id);
CREATE INDEX IF NOT EXISTS idx_face_cluster_member_cluster ON face_cluster_member(run_id, cluster_id);
CREATE INDEX IF NOT EXISTS idx_face_cluster_member_face ON face_cluster_member(face_observation_id);
CREATE INDEX IF NOT EXISTS idx_face_cluster_run_versions ON face_cluster_run(model_version, preprocessing_version, threshold);
)SQL";

// The unique index is on normalized_name, not display_name, so two spellings that normalise to the
// same text cannot both be stored; the table does not compute that text, the writer must. An
// assignment is keyed by the face alone, so a face has at most one person and moving it means
// changing the row. The cluster and model columns may be NULL, which leaves room for an assignment
// made without a cluster. The updated_at default applies on insert only, so an UPDATE has to set
// it itself.
const char* const kPersons = R"SQL(
CREATE SEQUENCE IF NOT EXISTS person_id_seq START 1;
CREATE TABLE IF NOT EXISTS person (
    id INTEGER PRIMARY KEY DEFAULT nextval('person_id_seq'),
    display_name TEXT NOT NULL,
    normalized_name TEXT NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_person_normalized_name ON person(normalized_name);
CREATE TABLE IF NOT EXISTS person_face_assignment (
    face_observation_id INTEGER PRIMARY KEY,
    person_id INTEGER NOT NULL,
    image_id INTEGER NOT NULL,
    analyzed_image_id INTEGER NOT NULL,
    face_index INTEGER NOT NULL,
    assignment_source TEXT NOT NULL,
    face_cluster_run_id TEXT,
    face_cluster_id INTEGER,
    model_version TEXT,
    preprocessing_version TEXT,
    threshold DOUBLE,
    confidence_cosine DOUBLE,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_person_face_assignment_person ON person_face_assignment(person_id);
CREATE INDEX IF NOT EXISTS idx_person_face_assignment_image ON person_face_assignment(image_id);
CREATE INDEX IF NOT EXISTS idx_person_face_assignment_cluster ON person_face_assignment(face_cluster_run_id, face_cluster_id);
)SQL";

// The six counters and cancel_requested are NOT NULL without defaults, so a new job must be
// inserted with explicit values, zeros included. Only created_at fills itself; the other times
// stay NULL until something writes them. The columns for the current image and the last timeout
// are nullable, so adding them to an older file needs no back-fill and its old jobs simply read
// NULL there. The UNIQUE on analysis_run_id allows one job row per run.
const char* const kAnalysisJobs = R"SQL(
CREATE SEQUENCE IF NOT EXISTS analysis_job_id_seq START 1;
CREATE TABLE IF NOT EXISTS analysis_jobs (
    id INTEGER PRIMARY KEY DEFAULT nextval('analysis_job_id_seq'),
    job_kind TEXT NOT NULL,
    scope_kind TEXT NOT NULL,
    scope_value TEXT,
    algorithm_version TEXT NOT NULL,
    analysis_run_id TEXT NOT NULL UNIQUE,
    status TEXT NOT NULL,
    total_candidate_count BIGINT NOT NULL,
    processed_count BIGINT NOT NULL,
    completed_count BIGINT NOT NULL,
    skipped_count BIGINT NOT NULL,
    failed_count BIGINT NOT NULL,
    updated_count BIGINT NOT NULL,
    cancel_requested BOOLEAN NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    started_at TIMESTAMP,
    updated_at TIMESTAMP,
    finished_at TIMESTAMP,
    last_error TEXT,
    current_image_id BIGINT,
    current_file_path TEXT,
    current_started_at TIMESTAMP,
    last_timeout_image_id BIGINT,
    last_timeout_file_path TEXT,
    last_timeout_at TIMESTAMP
);
ALTER TABLE analysis_jobs ADD COLUMN IF NOT EXISTS current_image_id BIGINT;
ALTER TABLE analysis_jobs ADD COLUMN IF NOT EXISTS current_file_path TEXT;
ALTER TABLE analysis_jobs ADD COLUMN IF NOT EXISTS current_started_at TIMESTAMP;
ALTER TABLE analysis_jobs ADD COLUMN IF NOT EXISTS last_timeout_image_id BIGINT;
ALTER TABLE analysis_jobs ADD COLUMN IF NOT EXISTS last_timeout_file_path TEXT;
ALTER TABLE analysis_jobs ADD COLUMN IF NOT EXISTS last_timeout_at TIMESTAMP;
CREATE INDEX IF NOT EXISTS idx_analysis_jobs_kind_status ON analysis_jobs(job_kind, status);
CREATE INDEX IF NOT EXISTS idx_analysis_jobs_run_id ON analysis_jobs(analysis_run_id);
)SQL";

// The import and culling columns are nullable and get no back-fill, so NULL means that nothing was
// recorded and must not be read as a count of 0. In file_import_settled_input the key is run and
// path together: if run 7 settles the same path twice, the second plain insert is refused, so one
// file cannot gain two dispositions in a run, though run 8 may settle it afresh. Entries carry
// run_id without a foreign key, so removing a run does not remove its entries. The index on run
// and severity serves filtering one run's entries by severity.
const char* const kOperationLog = R"SQL(
CREATE SEQUENCE IF NOT EXISTS operation_log_id_seq START 1;
CREATE SEQUENCE IF NOT EXISTS operation_log_entry_id_seq START 1;
CREATE TABLE IF NOT EXISTS operation_log (
    id INTEGER PRIMARY KEY DEFAULT nextval('operation_log_id_seq'),
    kind TEXT NOT NULL,
    started_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    finished_at TIMESTAMP,
    outcome TEXT,
    total_count BIGINT NOT NULL,
    succeeded_count BIGINT NOT NULL,
    skipped_count BIGINT NOT NULL,
    failed_count BIGINT NOT NULL,
    summary TEXT,
    work_binding TEXT,
    work_attempt TEXT,
    file_import_stage TEXT,
    file_import_added_count BIGINT,
    file_import_settled_count BIGINT,
    file_import_present_count BIGINT,
    file_import_skipped_count BIGINT,
    culling_sample_entry_id INTEGER
);
ALTER TABLE operation_log ADD COLUMN IF NOT EXISTS work_binding TEXT;
ALTER TABLE operation_log ADD COLUMN IF NOT EXISTS work_attempt TEXT;
ALTER TABLE operation_log ADD COLUMN IF NOT EXISTS file_import_stage TEXT;
ALTER TABLE operation_log ADD COLUMN IF NOT EXISTS file_import_added_count BIGINT;
ALTER TABLE operation_log ADD COLUMN IF NOT EXISTS file_import_settled_count BIGINT;
ALTER TABLE operation_log ADD COLUMN IF NOT EXISTS file_import_present_count BIGINT;
ALTER TABLE operation_log ADD COLUMN IF NOT EXISTS file_import_skipped_count BIGINT;
ALTER TABLE operation_log ADD COLUMN IF NOT EXISTS culling_sample_entry_id INTEGER;
CREATE TABLE IF NOT EXISTS file_import_settled_input (
    run_id INTEGER NOT NULL,
    file_path TEXT NOT NULL,
    disposition TEXT NOT NULL,
    PRIMARY KEY (run_id, file_path)
);
CREATE TABLE IF NOT EXISTS operation_log_entry (
    id INTEGER PRIMARY KEY DEFAULT nextval('operation_log_entry_id_seq'),
    run_id INTEGER NOT NULL,
    severity TEXT NOT NULL,
    file_path TEXT,
    reason_code TEXT NOT NULL,
    message TEXT NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    file_byte_size BIGINT,
    file_created_at TEXT,
    file_modified_at TEXT,
    culling_stage TEXT,
    culling_sampled_at TIMESTAMP,
    culling_focus_total BIGINT,
    culling_examined BIGINT,
    culling_analyzed BIGINT,
    culling_skipped BIGINT,
    culling_failed BIGINT,
    culling_group_candidates BIGINT,
    culling_feature_prints BIGINT,
    culling_comparisons BIGINT,
    culling_comparison_total BIGINT,
    culling_group_members BIGINT
);
ALTER TABLE operation_log_entry ADD COLUMN IF NOT EXISTS file_byte_size BIGINT;
ALTER TABLE operation_log_entry ADD COLUMN IF NOT EXISTS file_created_at TEXT;
ALTER TABLE operation_log_entry ADD COLUMN IF NOT EXISTS file_modified_at TEXT;
ALTER TABLE operation_log_entry ADD COLUMN IF NOT EXISTS culling_stage TEXT;
ALTER TABLE operation_log_entry ADD COLUMN IF NOT EXISTS culling_sampled_at TIMESTAMP;
ALTER TABLE operation_log_entry ADD COLUMN IF NOT EXISTS culling_focus_total BIGINT;
ALTER TABLE operation_log_entry ADD COLUMN IF NOT EXISTS culling_examined BIGINT;
ALTER TABLE operation_log_entry ADD COLUMN IF NOT EXISTS culling_analyzed BIGINT;
ALTER TABLE operation_log_entry ADD COLUMN IF NOT EXISTS culling_skipped BIGINT;
ALTER TABLE operation_log_entry ADD COLUMN IF NOT EXISTS culling_failed BIGINT;
ALTER TABLE operation_log_entry ADD COLUMN IF NOT EXISTS culling_group_candidates BIGINT;
ALTER TABLE operation_log_entry ADD COLUMN IF NOT EXISTS culling_feature_prints BIGINT;
ALTER TABLE operation_log_entry ADD COLUMN IF NOT EXISTS culling_comparisons BIGINT;
ALTER TABLE operation_log_entry ADD COLUMN IF NOT EXISTS culling_comparison_total BIGINT;
ALTER TABLE operation_log_entry ADD COLUMN IF NOT EXISTS culling_group_members BIGINT;
CREATE INDEX IF NOT EXISTS idx_operation_log_entry_run ON operation_log_entry(run_id);
CREATE INDEX IF NOT EXISTS idx_operation_log_entry_run_severity ON operation_log_entry(run_id, severity);
)SQL";

// A group member is keyed by image alone, so an image sits in at most one group whatever the
// algorithm version or threshold, and regrouping must replace its old row. Feature prints are
// keyed by image and version instead, so prints of several versions can coexist; source_stamp is
// outside that key, so a print for a changed source replaces the earlier one. The origin column is
// added here as NULL with no UPDATE beside it, because its back-fill is a separate, later step of
// the open.
const char* const kSimilar = R"SQL(
CREATE TABLE IF NOT EXISTS similar_photo_group_member (
    image_id INTEGER PRIMARY KEY,
    group_id INTEGER NOT NULL,
    representative_id INTEGER NOT NULL,
    member_rank INTEGER NOT NULL,
    distance_to_representative DOUBLE,
    algorithm_version TEXT NOT NULL,
    threshold DOUBLE NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    origin INTEGER
);
CREATE INDEX IF NOT EXISTS idx_similar_photo_group ON similar_photo_group_member(group_id);
CREATE INDEX IF NOT EXISTS idx_similar_photo_rep ON similar_photo_group_member(representative_id);
CREATE INDEX IF NOT EXISTS idx_similar_photo_algorithm ON similar_photo_group_member(algorithm_version);
ALTER TABLE similar_photo_group_member ADD COLUMN IF NOT EXISTS origin INTEGER;
CREATE TABLE IF NOT EXISTS similar_photo_featureprint (
    image_id INTEGER NOT NULL,
    algorithm_version TEXT NOT NULL,
    source_stamp TEXT NOT NULL,
    featureprint_blob BLOB NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (image_id, algorithm_version)
);
CREATE INDEX IF NOT EXISTS idx_similar_featureprint_algorithm ON similar_photo_featureprint(algorithm_version);
CREATE TABLE IF NOT EXISTS similar_photo_group_work_unit (
    algorithm_version TEXT NOT NULL,
    scope_key TEXT NOT NULL,
    unit_index BIGINT NOT NULL,
    start_image_id INTEGER NOT NULL,
    end_image_id INTEGER NOT NULL,
    candidate_count BIGINT NOT NULL,
    member_count BIGINT NOT NULL,
    status TEXT NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (algorithm_version, scope_key, unit_index)
);
CREATE INDEX IF NOT EXISTS idx_similar_work_unit_scope ON similar_photo_group_work_unit(algorithm_version, scope_key, status);
CREATE TABLE IF NOT EXISTS similar_photo_unit_checkpoint (
    algorithm_version TEXT NOT NULL,
    unit_key TEXT NOT NULL,
    start_image_id INTEGER NOT NULL,
    end_image_id INTEGER NOT NULL,
    anchor_count BIGINT NOT NULL,
    member_count BIGINT NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (algorithm_version, unit_key)
);
)SQL";

// This must run after the images script, since the is_video back-fill looks up each keyword's
// image; COALESCE gives FALSE when the image is gone. Only NULLs are filled, so a later change of
// an image's is_video does not reach its keywords by this route. The origin index comes after the
// ALTER because an older table has no such column to index before it. The view is replaced last on
// every run: its SELECT * is bound to the columns present when it is created, so a view kept from
// before an added column would no longer match the table. No constraint prevents duplicate
// keywords on an image.
const char* const kKeywords = R"SQL(
CREATE SEQUENCE IF NOT EXISTS keyword_id_seq START 1;
CREATE TABLE IF NOT EXISTS keyword (
    id INTEGER PRIMARY KEY DEFAULT nextval('keyword_id_seq'),
    image_id INTEGER NOT NULL,
    label TEXT NOT NULL,
    path TEXT NOT NULL,
    status INTEGER NOT NULL DEFAULT 1,
    origin INTEGER NOT NULL DEFAULT 1,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    hidden_at TIMESTAMP,
    collection BOOLEAN NOT NULL DEFAULT FALSE,
    color BOOLEAN NOT NULL DEFAULT FALSE,
    is_video BOOLEAN NOT NULL DEFAULT FALSE
);
CREATE INDEX IF NOT EXISTS idx_keyword_image_id ON keyword(image_id);
CREATE INDEX IF NOT EXISTS idx_keyword_label ON keyword(label);
CREATE INDEX IF NOT EXISTS idx_keyword_path ON keyword(path);
CREATE INDEX IF NOT EXISTS idx_keyword_status ON keyword(status);
ALTER TABLE keyword ADD COLUMN IF NOT EXISTS collection BOOLEAN;
UPDATE keyword SET collection = FALSE WHERE collection IS NULL;
ALTER TABLE keyword ADD COLUMN IF NOT EXISTS color BOOLEAN;
UPDATE keyword SET color = FALSE WHERE color IS NULL;
ALTER TABLE keyword ADD COLUMN IF NOT EXISTS origin INTEGER;
UPDATE keyword SET origin = 1 WHERE origin IS NULL;
CREATE INDEX IF NOT EXISTS idx_keyword_origin ON keyword(origin);
ALTER TABLE keyword ADD COLUMN IF NOT EXISTS is_video BOOLEAN;
UPDATE keyword SET is_video = COALESCE((SELECT i.is_video FROM images i WHERE i.id = keyword.image_id), FALSE) WHERE is_video IS NULL;
CREATE OR REPLACE VIEW keyword_visible AS SELECT * FROM keyword WHERE status = 1;
)SQL";

// Removal records are keyed by file path, not image id, so they can still be matched to the file
// once its images row is gone. Removing the same path again must replace the earlier tombstone.
// The keyword copies have no key, since one path has many, and no defaults: status, origin,
// collection and color must be carried over, and created_at stays NULL unless the original time is
// copied. The ticket of scan_pending_return has no default either, so the insert must draw it from
// scan_return_ticket_ids. Its UNIQUE allows one pending return per binding, scan, source and path.
const char* const kRemoval = R"SQL(
CREATE TABLE IF NOT EXISTS removed_image_tombstone (
    file_path TEXT PRIMARY KEY,
    file_size BIGINT,
    capture_datetime TEXT,
    rating INTEGER,
    flag TEXT,
    color_label TEXT,
    rotation INTEGER,
    removed_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    capture_date_was_read BOOLEAN
);
ALTER TABLE removed_image_tombstone ADD COLUMN IF NOT EXISTS capture_date_was_read BOOLEAN;
CREATE SEQUENCE IF NOT EXISTS scan_return_ticket_ids START 1;
CREATE TABLE IF NOT EXISTS scan_pending_return (
    ticket BIGINT PRIMARY KEY,
    binding TEXT NOT NULL,
    scan_id TEXT NOT NULL,
    source_key TEXT NOT NULL,
    file_path TEXT NOT NULL,
    file_name TEXT NOT NULL,
    file_extension TEXT,
    file_size BIGINT NOT NULL,
    created_timestamp BIGINT NOT NULL,
    modified_timestamp BIGINT NOT NULL,
    removed_at TIMESTAMP NOT NULL,
    UNIQUE (binding, scan_id, source_key, file_path)
);
CREATE TABLE IF NOT EXISTS removed_image_tombstone_keyword (
    file_path TEXT NOT NULL,
    label TEXT NOT NULL,
    path TEXT NOT NULL,
    status INTEGER NOT NULL,
    origin INTEGER NOT NULL,
    created_at TIMESTAMP,
    hidden_at TIMESTAMP,
    collection BOOLEAN NOT NULL,
    color BOOLEAN NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_removed_tombstone_keyword_path ON removed_image_tombstone_keyword(file_path);
)SQL";

// Video ids come from their own sequence, so video 5 and image 5 are unrelated, and an id passed
// around needs to say which table it belongs to. The path is unique within this table only;
// nothing here stops images from holding the same path. There are no ALTER lines yet, so a new
// column written only into the CREATE would never reach a file that already has the table. The
// rating index here has a different name from the retired idx_rating and is not in the retired
// lists.
const char* const kVideos = R"SQL(
CREATE SEQUENCE IF NOT EXISTS videos_id_seq START 1;
CREATE TABLE IF NOT EXISTS videos (
    id INTEGER PRIMARY KEY DEFAULT nextval('videos_id_seq'),
    file_path TEXT NOT NULL UNIQUE,
    file_size BIGINT NOT NULL,
    file_name TEXT NOT NULL,
    file_extension TEXT,
    directory_path VARCHAR,
    created_timestamp INTEGER NOT NULL,
    modified_timestamp INTEGER NOT NULL,
    capture_datetime TEXT,
    pixel_width INTEGER,
    pixel_height INTEGER,
    duration_seconds DOUBLE,
    frame_rate DOUBLE,
    has_audio BOOLEAN,
    video_kind TEXT,
    rating INTEGER,
    flag TEXT,
    color_label TEXT,
    indexed_timestamp TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_videos_capture_datetime ON videos(capture_datetime);
CREATE INDEX IF NOT EXISTS idx_videos_rating ON videos(rating);
CREATE INDEX IF NOT EXISTS idx_videos_directory_path ON videos(directory_path);
)SQL";

// A saved query is one header row plus its criteria, which must be read with ORDER BY position
// because a table has no order of its own. Only query_id, position and kind are required; the rest
// may be NULL, and num and num_end are NULL on rows older than those columns. The criterion table
// has no key or foreign key, so saving a query anew must delete its old criteria first, and
// deleting a query must delete them as well. Query names may repeat.
const char* const kSavedQueries = R"SQL(
CREATE SEQUENCE IF NOT EXISTS saved_query_id_seq START 1;
CREATE TABLE IF NOT EXISTS saved_query (
    id INTEGER PRIMARY KEY DEFAULT nextval('saved_query_id_seq'),
    name TEXT NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS saved_query_criterion (
    query_id INTEGER NOT NULL,
    position INTEGER NOT NULL,
    connector TEXT,
    kind TEXT NOT NULL,
    op TEXT,
    value TEXT,
    day TEXT,
    day_end TEXT,
    stars INTEGER,
    num DOUBLE,
    num_end DOUBLE
);
ALTER TABLE saved_query_criterion ADD COLUMN IF NOT EXISTS num DOUBLE;
ALTER TABLE saved_query_criterion ADD COLUMN IF NOT EXISTS num_end DOUBLE;
CREATE INDEX IF NOT EXISTS idx_saved_query_criterion_query ON saved_query_criterion(query_id);
)SQL";

// One row per directory, matched on the exact text, so 'a/b' and 'a/b/' would be two different
// entries and writers must agree on one form. The generation column is NULL on rows from older
// files, so readers have to take NULL as none recorded.
const char* const kDirectorySync = R"SQL(
CREATE TABLE IF NOT EXISTS directory_sync_state (
    directory_path TEXT PRIMARY KEY,
    last_sync_mtime BIGINT NOT NULL,
    first_comparison_generation TEXT
);
ALTER TABLE directory_sync_state ADD COLUMN IF NOT EXISTS first_comparison_generation TEXT;
)SQL";

// The sequences come first because column defaults call them. Their numbers are shared by all
// jobs, so ids within one job may have gaps but still rise in order of insertion. A candidate is
// unique per directory, generation and path, so a new generation can list the same path again as a
// fresh row. Visited identities are kept per root, so one directory reached from two roots counts
// once under each. In scan_worklist_restore_authority the CHECK allows only the value 1 and the
// primary key allows it once, so the table holds at most one row.
const char* const kScanWorklist = R"SQL(
CREATE SEQUENCE IF NOT EXISTS scan_worklist_job_ids START 1;
CREATE SEQUENCE IF NOT EXISTS scan_worklist_directory_ids START 1;
CREATE SEQUENCE IF NOT EXISTS scan_worklist_candidate_ids START 1;
CREATE TABLE IF NOT EXISTS scan_worklist_jobs (
    job_id TEXT PRIMARY KEY,
    incarnation TEXT NOT NULL,
    payload TEXT NOT NULL,
    superseded BOOLEAN NOT NULL DEFAULT FALSE,
    created_order BIGINT NOT NULL DEFAULT nextval('scan_worklist_job_ids')
);
CREATE TABLE IF NOT EXISTS scan_worklist_state (
    job_id TEXT NOT NULL,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (job_id, key)
);
CREATE TABLE IF NOT EXISTS scan_worklist_directories (
    job_id TEXT NOT NULL,
    id BIGINT NOT NULL DEFAULT nextval('scan_worklist_directory_ids'),
    root TEXT NOT NULL,
    path TEXT NOT NULL,
    depth INTEGER NOT NULL,
    parent BIGINT,
    parent_generation TEXT,
    state TEXT NOT NULL DEFAULT 'pending',
    generation TEXT,
    PRIMARY KEY (job_id, id),
    UNIQUE (job_id, root, path, parent, parent_generation)
);
CREATE TABLE IF NOT EXISTS scan_worklist_candidates (
    job_id TEXT NOT NULL,
    id BIGINT NOT NULL DEFAULT nextval('scan_worklist_candidate_ids'),
    directory_id BIGINT NOT NULL,
    generation TEXT NOT NULL,
    path TEXT NOT NULL,
    payload TEXT NOT NULL,
    placeholder BOOLEAN NOT NULL DEFAULT FALSE,
    disposition TEXT,
    last_disposition TEXT,
    attempts BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY (job_id, id),
    UNIQUE (job_id, directory_id, generation, path)
);
CREATE TABLE IF NOT EXISTS scan_worklist_visited (
    job_id TEXT NOT NULL,
    root TEXT NOT NULL,
    identity TEXT NOT NULL,
    PRIMARY KEY (job_id, root, identity)
);
CREATE TABLE IF NOT EXISTS scan_worklist_root_metrics (
    job_id TEXT NOT NULL,
    root TEXT NOT NULL,
    payload TEXT NOT NULL,
    PRIMARY KEY (job_id, root)
);
CREATE TABLE IF NOT EXISTS scan_worklist_restore_authority (
    singleton INTEGER PRIMARY KEY CHECK(singleton = 1),
    operation_id TEXT NOT NULL,
    source_incarnation TEXT NOT NULL,
    destination_incarnation TEXT NOT NULL
);
)SQL";

}  // namespace

// Joins the scripts on the first call; C++ runs the initialiser of a local static once even when
// threads call together, and later calls reuse the result. Each script ends with a semicolon, and
// a new one must too, or its last statement would run into the next script. Keep kImages ahead of
// kKeywords. The first operand is wrapped in std::string because two char pointers cannot be
// added.
const std::string& catalogueSchemaBatch()
{
    // Never destroyed: the catalogue worker may still open a catalogue while the process ends.
    static const std::string& batch =
        *new std::string(std::string(kImages) + kFaces + kPersons + kAnalysisJobs + kOperationLog + kSimilar + kKeywords +
                         kRemoval + kVideos + kSavedQueries + kDirectorySync + kScanWorklist);
    // The reference stays valid for the whole life of the process, so callers may hold it without
    // copying. Running the batch again on a current file adds no tables or columns, and its
    // UPDATEs find no NULLs to fill; only the keyword_visible view is made anew.
    return batch;
}

}  // namespace ovelmere::core
