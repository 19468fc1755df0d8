#include "banktool/AnkiPackage.h"

#include <sqlite3.h>
#include <unistd.h>
#include <zip.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

namespace questioneer::banktool {

namespace {

// The forms of the collection, newest first. A package that holds the newest
// also holds an old one that only asks to update Anki.
constexpr const char* kCollections[] = {"collection.anki21b", "collection.anki21",
                                        "collection.anki2"};

struct ZipClose {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct ZstdFree {
    void operator()(ZSTD_DStream* stream) const { ZSTD_freeDStream(stream); }
};
struct DatabaseClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFree {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFree>;

// SQLite's own memory, which the database takes over.
struct SqliteFree {
    void operator()(unsigned char* bytes) const { sqlite3_free(bytes); }
};
using Image = std::unique_ptr<unsigned char, SqliteFree>;

void reserve(Image& image, std::size_t& capacity, std::size_t size) {
    if (size <= capacity) return;
    capacity = std::max(size, 2 * capacity);
    auto* grown = static_cast<unsigned char*>(sqlite3_realloc64(image.get(), capacity));
    if (grown == nullptr) throw DeckError("no memory for the collection");
    static_cast<void>(image.release());
    image.reset(grown);
}

// The zip's entry as a database image in memory, zstd-decompressed where
// `compressed`: nothing of the package is ever written to the disk.
Image unpack(zip_t* zip, zip_int64_t index, bool compressed, std::size_t& size) {
    std::unique_ptr<zip_file_t, ZipFileClose> in(
        zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
    if (!in) throw DeckError(std::string("cannot unpack the collection: ") + zip_strerror(zip));
    zip_stat_t stat;
    zip_stat_init(&stat);
    const bool known = zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
                       (stat.valid & ZIP_STAT_SIZE) != 0;
    Image image;
    std::size_t capacity = 0;
    size = 0;
    reserve(image, capacity, known ? std::max<std::size_t>(stat.size, 4096) : std::size_t{1} << 20);
    std::unique_ptr<ZSTD_DStream, ZstdFree> zstd(compressed ? ZSTD_createDStream() : nullptr);
    std::vector<char> piece(compressed ? std::size_t{1} << 20 : 0);
    for (;;) {
        if (!compressed) {
            reserve(image, capacity, size + (std::size_t{1} << 20));
            const zip_int64_t got = zip_fread(in.get(), image.get() + size, capacity - size);
            if (got < 0)
                throw DeckError("the package is damaged: its collection cannot be unpacked");
            if (got == 0) break;
            size += static_cast<std::size_t>(got);
            continue;
        }
        const zip_int64_t got = zip_fread(in.get(), piece.data(), piece.size());
        if (got < 0) throw DeckError("the package is damaged: its collection cannot be unpacked");
        if (got == 0) break;
        ZSTD_inBuffer input{piece.data(), static_cast<std::size_t>(got), 0};
        while (input.pos < input.size) {
            reserve(image, capacity, size + ZSTD_DStreamOutSize());
            ZSTD_outBuffer output{image.get() + size, capacity - size, 0};
            if (ZSTD_isError(ZSTD_decompressStream(zstd.get(), &output, &input)) != 0) {
                throw DeckError("the package is damaged: its collection is not zstd data");
            }
            size += output.pos;
        }
    }
    return image;
}

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        throw DeckError(std::string("the collection cannot be read: ") + sqlite3_errmsg(db));
    }
    return Statement(statement);
}

// The ids of the cloze note types.
std::set<sqlite3_int64> clozeTypes(sqlite3* db) {
    std::set<sqlite3_int64> ids;
    Statement newer = prepare(
        db, "select count(*) from sqlite_master where type = 'table' and name = 'notetypes'");
    const bool schema18 =
        sqlite3_step(newer.get()) == SQLITE_ROW && sqlite3_column_int(newer.get(), 0) > 0;
    if (schema18) {
        // The kind is the config's field 1: 1 for cloze (0, the standard
        // kind, is not written).
        Statement types = prepare(db, "select id, config from notetypes");
        while (sqlite3_step(types.get()) == SQLITE_ROW) {
            const auto* config =
                static_cast<const unsigned char*>(sqlite3_column_blob(types.get(), 1));
            const int size = sqlite3_column_bytes(types.get(), 1);
            if (config != nullptr && size >= 2 && config[0] == 0x08 && config[1] == 0x01) {
                ids.insert(sqlite3_column_int64(types.get(), 0));
            }
        }
        return ids;
    }
    Statement types = prepare(db,
                              "select key from json_each((select models from col)) "
                              "where json_extract(value, '$.type') = 1");
    while (sqlite3_step(types.get()) == SQLITE_ROW) {
        ids.insert(std::atoll(reinterpret_cast<const char*>(sqlite3_column_text(types.get(), 0))));
    }
    return ids;
}

void handNotes(sqlite3* db, const DeckSink& sink) {
    const std::set<sqlite3_int64> cloze = clozeTypes(db);
    Statement notes = prepare(db, "select mid, flds from notes order by id");
    std::uint64_t number = 0;
    NoteView note;
    note.html = true;
    int step;
    while ((step = sqlite3_step(notes.get())) == SQLITE_ROW) {
        ++number;
        const auto place = [number] { return "note " + std::to_string(number); };
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(notes.get(), 1));
        const std::string_view fields(
            text != nullptr ? text : "",
            static_cast<std::size_t>(sqlite3_column_bytes(notes.get(), 1)));
        const std::size_t split = fields.find('\x1f');
        if (cloze.contains(sqlite3_column_int64(notes.get(), 0)) || holdsCloze(fields)) {
            sink.refused({0, 0,
                          "a cloze note, which has no question and answer of its own the game "
                          "can ask",
                          place()});
            continue;
        }
        if (split == std::string_view::npos) {
            sink.refused(
                {0, 0, "a note of one field: a question needs its answer beside it", place()});
            continue;
        }
        const std::string_view back = fields.substr(split + 1);
        note.question = fields.substr(0, split);
        note.correct = back.substr(0, back.find('\x1f'));
        note.number = number;
        sink.note(note);
    }
    if (step != SQLITE_DONE) {
        throw DeckError(std::string("the collection cannot be read: ") + sqlite3_errmsg(db));
    }
}

}  // namespace

std::uint64_t readAnkiPackage(int fd, const DeckSink& sink) {
    // The zip takes a descriptor of its own, closed with it.
    const int own = ::dup(fd);
    if (own < 0) throw std::system_error(errno, std::generic_category());
    int error = 0;
    std::unique_ptr<zip_t, ZipClose> zip(zip_fdopen(own, ZIP_RDONLY, &error));
    if (!zip) {
        ::close(own);
        if (error == ZIP_ER_READ || error == ZIP_ER_SEEK) {
            throw std::system_error(errno, std::generic_category());
        }
        throw DeckError("not an Anki package (not a zip file)");
    }
    zip_int64_t collection = -1;
    bool compressed = false;
    for (const char* name : kCollections) {
        collection = zip_name_locate(zip.get(), name, 0);
        if (collection >= 0) {
            compressed = std::strcmp(name, "collection.anki21b") == 0;
            break;
        }
    }
    if (collection < 0) throw DeckError("not an Anki package (no collection in it)");
    // Every other entry but the media list and the package's own data is a
    // media file.
    std::uint64_t media = 0;
    const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* entry = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
        const std::string_view name = entry != nullptr ? entry : "";
        if (!name.starts_with("collection.") && name != "media" && name != "meta") ++media;
    }
    std::size_t size = 0;
    Image image = unpack(zip.get(), collection, compressed, size);
    sqlite3* opened = nullptr;
    const int status =
        sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, DatabaseClose> db(opened);
    if (status != SQLITE_OK) throw DeckError("no memory for the collection");
    // Read-only: the image is the collection as the package holds it. The
    // database frees it, even when it refuses it.
    if (sqlite3_deserialize(db.get(), "main", image.release(), static_cast<sqlite3_int64>(size),
                            static_cast<sqlite3_int64>(size),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) !=
        SQLITE_OK) {
        throw DeckError(std::string("the collection cannot be read: ") + sqlite3_errmsg(db.get()));
    }
    handNotes(db.get(), sink);
    return media;
}

}  // namespace questioneer::banktool
