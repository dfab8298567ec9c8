/*
 * Declares, as constexpr tables for the sql layer, two database schemas: a film catalogue with a
 * single profiles table, and a camera catalogue of vendors, models, formats and profiles. Each
 * schema pairs its table list with its index list, and each index names its columns through a
 * small Name array declared beside it. A column's fourth field is its default, written as SQL
 * text; since no column accepts NULL, a column without a default must be given on every insert,
 * apart from the integer primary key, which is assigned.
 */
#pragma once
// The schemas of the film / print catalogue and of the camera catalogue, as
// the storage layer synchronises them. Every column is NOT NULL.

#include "velmarin/platform/sql_storage.h"

namespace velmarin::platform {

namespace film_schema {
using sql::Column;
using sql::ColumnType;
using sql::Key;
using sql::Name;
// Defaults are quoted SQL literals: is_actual and the video and photo switches start at 1, while
// the other flags and the type codes start at 0.
inline constexpr Column kProfileColumns[] = {
    {"index", ColumnType::integer, Key::primary},  // the row id, assigned on insert
    {"ordered_index", ColumnType::integer},
    {"updated_at", ColumnType::integer},  // seconds since 1970 UTC
    {"id", ColumnType::text},
    {"caption", ColumnType::text},
    {"hash", ColumnType::integer},      // string_hash of id, its 64 bits as a signed value
    {"revision", ColumnType::integer},  // whole, never cut
    {"is_actual", ColumnType::integer, Key::none, "1"},
    {"data", ColumnType::blob},  // the record as MessagePack
    {"db_version", ColumnType::integer, Key::none, "0"},
    {"is_published", ColumnType::integer, Key::none, "0"},
    {"is_video_enabled", ColumnType::integer, Key::none, "1"},
    {"is_photo_enabled", ColumnType::integer, Key::none, "1"},
    {"color_type", ColumnType::integer, Key::none, "0"},
    {"film_type", ColumnType::integer, Key::none, "0"},
};
inline constexpr sql::Table kProfiles{"profiles", kProfileColumns};
inline constexpr sql::Table kTables[] = {kProfiles};
// Unique over the pair, so one id may be stored under several revisions but never twice under the
// same revision.
inline constexpr Name kIdRevision[] = {"id", "revision"};
inline constexpr Name kOrderedIndex[] = {"ordered_index"};
inline constexpr Name kHash[] = {"hash"};
inline constexpr Name kDbVersion[] = {"db_version"};
// A composite index led by hash, so it serves a lookup by hash alone as well as one that also
// filters on is_actual and db_version.
inline constexpr Name kActual[] = {"hash", "is_actual", "db_version"};
inline constexpr sql::Index kIndexes[] = {
    {"idx_profiles_table_id", "profiles", kIdRevision, true},
    {"idx_profiles_table_ordered_index", "profiles", kOrderedIndex},
    {"idx_profiles_table_hash", "profiles", kHash},
    {"idx_profiles_table_db_version", "profiles", kDbVersion},
    {"idx_profiles_actual", "profiles", kActual},
};
}  // namespace film_schema

inline constexpr sql::Schema kFilmSchema{film_schema::kTables, film_schema::kIndexes};

namespace camera_schema {
using sql::Column;
using sql::ColumnType;
using sql::Key;
using sql::Name;
// Evaluated when a row is inserted without a time.
inline constexpr Name kNow = "CAST(strftime('%s', 'now') AS INTEGER)";
// Vendors are keyed by their text id; when no time is given, updated_at takes the insert time in
// seconds through kNow.
inline constexpr Column kVendorColumns[] = {
    {"id", ColumnType::text, Key::primary},
    {"name", ColumnType::text},
    {"is_published", ColumnType::integer, Key::none, "0"},
    {"updated_at", ColumnType::integer, Key::none, kNow},
    {"data", ColumnType::blob},
};
// vendor_id ties a model to its vendor only by value; no foreign key is declared.
inline constexpr Column kModelColumns[] = {
    {"id", ColumnType::text, Key::primary},
    {"name", ColumnType::text},
    {"vendor_id", ColumnType::text},
    {"is_published", ColumnType::integer, Key::none, "0"},
    {"updated_at", ColumnType::integer, Key::none, kNow},
    {"data", ColumnType::blob},
};
// Unlike the film profiles, hash here defaults to 0, and the video and photo switches default to 0
// rather than 1.
inline constexpr Column kProfileColumns[] = {
    {"id", ColumnType::text, Key::primary},
    {"hash", ColumnType::integer, Key::none, "0"},
    {"caption", ColumnType::text},
    {"is_published", ColumnType::integer, Key::none, "0"},
    {"is_video_enabled", ColumnType::integer, Key::none, "0"},
    {"is_photo_enabled", ColumnType::integer, Key::none, "0"},
    {"db_version", ColumnType::integer, Key::none, "0"},
    {"updated_at", ColumnType::integer, Key::none, kNow},
    {"vendor_id", ColumnType::text},
    {"model_id", ColumnType::text},
    {"format_id", ColumnType::text},
    {"revision", ColumnType::integer},
    {"data", ColumnType::blob},
};
inline constexpr sql::Table kVendors{"vendors", kVendorColumns};
inline constexpr sql::Table kModels{"models", kModelColumns};
inline constexpr sql::Table kProfiles{"profiles", kProfileColumns};
// The formats table reuses the model columns, so a format has a name and a vendor_id just as a
// model does, and the indexes below cover both.
inline constexpr sql::Table kTables[] = {kVendors, kModels, {"formats", kModelColumns}, kProfiles};
inline constexpr Name kName[] = {"name"};
inline constexpr Name kVendorId[] = {"vendor_id"};
// Unique over the three owner ids: each vendor, model and format combination holds at most one
// profile.
inline constexpr Name kOwners[] = {"vendor_id", "model_id", "format_id"};
inline constexpr Name kCaption[] = {"caption"};
inline constexpr Name kHash[] = {"hash"};
inline constexpr sql::Index kIndexes[] = {
    {"idx_vendor_name", "vendors", kName},
    {"idx_model_name", "models", kName},
    {"idx_model_vendor_id", "models", kVendorId},
    {"idx_format_name", "formats", kName},
    {"idx_format_vendor_id", "formats", kVendorId},
    {"idx_profile_id", "profiles", kOwners, true},
    {"idx_profile_caption", "profiles", kCaption},
    {"idx_profiles_table_hash", "profiles", kHash},
};
}  // namespace camera_schema

inline constexpr sql::Schema kCameraSchema{camera_schema::kTables, camera_schema::kIndexes};

}  // namespace velmarin::platform
