/*
 * Reads the notes of an Anki package from an open descriptor and hands them one at a time to a
 * sink. readAnkiPackage opens the zip, picks the newest collection in it and has unpack stream
 * that entry into an Image; SQLite then reads the same memory as a database, and handNotes turns
 * its rows into questions or refusals. libzip, SQLite and zstd are called through tables of
 * function pointers, which deckLibrary supplies. Cleanup rests on the order of destruction:
 * statements go before the database, and the database before the Image it reads.
 */
#include "banktool/AnkiPackage.h"

#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

namespace questioneer::banktool {

namespace {

// The functions of libzip, SQLite and zstd the reader uses, from the
// libraries opened with the first package.
struct ZipLibrary {
    // decltype does not evaluate its operand, so these declarations take the exact signature from
    // the library's header without referring to the symbol itself. A call through a member is
    // still checked by the compiler like a direct call.
    decltype(&::zip_fdopen) zip_fdopen = nullptr;
    decltype(&::zip_discard) zip_discard = nullptr;
    decltype(&::zip_name_locate) zip_name_locate = nullptr;
    decltype(&::zip_get_num_entries) zip_get_num_entries = nullptr;
    decltype(&::zip_get_name) zip_get_name = nullptr;
    decltype(&::zip_stat_init) zip_stat_init = nullptr;
    decltype(&::zip_stat_index) zip_stat_index = nullptr;
    decltype(&::zip_fopen_index) zip_fopen_index = nullptr;
    decltype(&::zip_fread) zip_fread = nullptr;
    decltype(&::zip_fclose) zip_fclose = nullptr;
    decltype(&::zip_strerror) zip_strerror = nullptr;
};
struct SqliteLibrary {
    decltype(&::sqlite3_open_v2) sqlite3_open_v2 = nullptr;
    decltype(&::sqlite3_close) sqlite3_close = nullptr;
    decltype(&::sqlite3_deserialize) sqlite3_deserialize = nullptr;
    decltype(&::sqlite3_exec) sqlite3_exec = nullptr;
    decltype(&::sqlite3_errmsg) sqlite3_errmsg = nullptr;
    decltype(&::sqlite3_prepare_v2) sqlite3_prepare_v2 = nullptr;
    decltype(&::sqlite3_step) sqlite3_step = nullptr;
    decltype(&::sqlite3_finalize) sqlite3_finalize = nullptr;
    decltype(&::sqlite3_column_int) sqlite3_column_int = nullptr;
    decltype(&::sqlite3_column_int64) sqlite3_column_int64 = nullptr;
    decltype(&::sqlite3_column_blob) sqlite3_column_blob = nullptr;
    decltype(&::sqlite3_column_text) sqlite3_column_text = nullptr;
    decltype(&::sqlite3_column_bytes) sqlite3_column_bytes = nullptr;
};
struct ZstdLibrary {
    decltype(&::ZSTD_createDStream) ZSTD_createDStream = nullptr;
    decltype(&::ZSTD_freeDStream) ZSTD_freeDStream = nullptr;
    decltype(&::ZSTD_DStreamOutSize) ZSTD_DStreamOutSize = nullptr;
    decltype(&::ZSTD_decompressStream) ZSTD_decompressStream = nullptr;
    decltype(&::ZSTD_isError) ZSTD_isError = nullptr;
};

constexpr const char* kPackage = "an Anki package";

const ZipLibrary& libzip() {
    using L = ZipLibrary;
    // Each Symbol pairs a library function's name with the member meant for its address. A member
    // added to the struct needs its pair here too, or it keeps its null default.
    return deckLibrary(
        kPackage, QUESTIONEER_LIBZIP_SONAME, Symbol{"zip_fdopen", &L::zip_fdopen},
        Symbol{"zip_discard", &L::zip_discard}, Symbol{"zip_name_locate", &L::zip_name_locate},
        Symbol{"zip_get_num_entries", &L::zip_get_num_entries},
        Symbol{"zip_get_name", &L::zip_get_name}, Symbol{"zip_stat_init", &L::zip_stat_init},
        Symbol{"zip_stat_index", &L::zip_stat_index},
        Symbol{"zip_fopen_index", &L::zip_fopen_index}, Symbol{"zip_fread", &L::zip_fread},
        Symbol{"zip_fclose", &L::zip_fclose}, Symbol{"zip_strerror", &L::zip_strerror});
}

const SqliteLibrary& libsqlite() {
    using L = SqliteLibrary;
    return deckLibrary(
        kPackage, QUESTIONEER_SQLITE3_SONAME, Symbol{"sqlite3_open_v2", &L::sqlite3_open_v2},
        Symbol{"sqlite3_close", &L::sqlite3_close},
        Symbol{"sqlite3_deserialize", &L::sqlite3_deserialize},
        Symbol{"sqlite3_exec", &L::sqlite3_exec}, Symbol{"sqlite3_errmsg", &L::sqlite3_errmsg},
        Symbol{"sqlite3_prepare_v2", &L::sqlite3_prepare_v2},
        Symbol{"sqlite3_step", &L::sqlite3_step}, Symbol{"sqlite3_finalize", &L::sqlite3_finalize},
        Symbol{"sqlite3_column_int", &L::sqlite3_column_int},
        Symbol{"sqlite3_column_int64", &L::sqlite3_column_int64},
        Symbol{"sqlite3_column_blob", &L::sqlite3_column_blob},
        Symbol{"sqlite3_column_text", &L::sqlite3_column_text},
        Symbol{"sqlite3_column_bytes", &L::sqlite3_column_bytes});
}

const ZstdLibrary& libzstd() {
    using L = ZstdLibrary;
    // Asked for only when the collection is compressed, so a package in one of the two older forms
    // is read without zstd.
    return deckLibrary(kPackage, QUESTIONEER_ZSTD_SONAME,
                       Symbol{"ZSTD_createDStream", &L::ZSTD_createDStream},
                       Symbol{"ZSTD_freeDStream", &L::ZSTD_freeDStream},
                       Symbol{"ZSTD_DStreamOutSize", &L::ZSTD_DStreamOutSize},
                       Symbol{"ZSTD_decompressStream", &L::ZSTD_decompressStream},
                       Symbol{"ZSTD_isError", &L::ZSTD_isError});
}

// The forms of the collection, newest first. A package that holds the newest
// also holds an old one that only asks to update Anki.
constexpr const char* kCollections[] = {"collection.anki21b", "collection.anki21",
                                        "collection.anki2"};

// zip_discard drops the archive without writing anything back, which suits a package opened
// read-only. Unlike zip_close it has no failure to report, so it can run in a destructor.
struct ZipClose {
    void operator()(zip_t* package) const { libzip().zip_discard(package); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { libzip().zip_fclose(file); }
};
struct ZstdFree {
    void operator()(ZSTD_DStream* stream) const { libzstd().ZSTD_freeDStream(stream); }
};
// sqlite3_close refuses to close a connection that still has unfinalized statements. Every
// Statement must therefore be gone before this runs, as it is when handNotes returns or throws.
struct DatabaseClose {
    void operator()(sqlite3* db) const { libsqlite().sqlite3_close(db); }
};
struct StatementFree {
    void operator()(sqlite3_stmt* statement) const { libsqlite().sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFree>;

// The collection in memory of its own, mapped anonymously, in pages of
// 2 MiB where the kernel has them: a fault then fills 512 pages at once,
// and SQLite walks the database with a few entries of the TLB, not
// thousands. Grown by the kernel without a copy; it outlives the database
// that reads it.
class Image {
public:
    Image() = default;
    // A copy would unmap the same memory a second time.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() {
        // The whole mapping is released, so the length is capacity_ and not the part filled.
        if (data_ != nullptr) ::munmap(data_, capacity_);
    }

    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // The first free byte, where the zip reader and zstd write directly. Take it afresh after each
    // reserve, which may move the mapping.
    unsigned char* end() const { return data_ + size_; }
    std::size_t room() const { return capacity_ - size_; }
    // Counts bytes the caller has already written at end(); they must not exceed room().
    void grew(std::size_t bytes) { size_ += bytes; }

    // Room for at least `bytes` more.
    void reserve(std::size_t bytes) {
        if (bytes <= room()) return;
        constexpr std::size_t kHuge = std::size_t{1} << 21;
        // More than any mapping holds (a size the package claims, say).
        if (bytes > SIZE_MAX / 4 - size_) throw DeckError("no memory for the collection");
        // At least doubling keeps the number of remappings small when the final size is not known
        // beforehand.
        const std::size_t wanted = std::max(size_ + bytes, 2 * capacity_);
        // Rounds up to whole 2 MiB pages. A first request of 1 MiB maps 2 MiB; once that is full,
        // a request for one more byte wants max(2 MiB + 1, 4 MiB) and maps 4 MiB.
        const std::size_t capacity = (wanted + kHuge - 1) / kHuge * kHuge;
        // The first call maps fresh memory, later ones resize it. MREMAP_MAYMOVE lets the kernel
        // choose another address, so pointers taken from data() or end() before are no longer
        // valid.
        void* grown = data_ == nullptr ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                       : ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
        // Checked before the members change: on failure data_ and capacity_ still describe the old
        // mapping, which the destructor then releases.
        if (grown == MAP_FAILED) throw DeckError("no memory for the collection");
        data_ = static_cast<unsigned char*>(grown);
        capacity_ = capacity;
        // Only a hint: without it the pages are small ones.
        ::madvise(data_, capacity_, MADV_HUGEPAGE);
    }

private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The zip's entry as a database image in memory, zstd-decompressed where
// `compressed`: nothing of the package is ever written to the disk.
void unpack(zip_t* package, zip_int64_t index, bool compressed, Image& image) {
    const ZipLibrary& zip = libzip();
    // The cast needs an index that is not negative; readAnkiPackage has checked that before the
    // call.
    std::unique_ptr<zip_file_t, ZipFileClose> in(
        zip.zip_fopen_index(package, static_cast<zip_uint64_t>(index), 0));
    if (!in) {
        throw DeckError(std::string("cannot unpack the collection: ") + zip.zip_strerror(package));
    }
    zip_stat_t stat;
    zip.zip_stat_init(&stat);
    // The size counts only when libzip marks that field as valid. It is a first estimate for the
    // mapping, and the loop below does not depend on it.
    const bool known =
        zip.zip_stat_index(package, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE) != 0;
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    // The minimum of 4096 gives even an entry of size 0 a mapping. For a compressed entry the size
    // is that of the zstd data, not of the database, so the image usually grows further during the
    // loop.
    image.reserve(known ? std::max<std::size_t>(stat.size, 4096) : kPiece);
    const ZstdLibrary* zstd = compressed ? &libzstd() : nullptr;
    std::unique_ptr<ZSTD_DStream, ZstdFree> stream(compressed ? zstd->ZSTD_createDStream()
                                                              : nullptr);
    // Holds compressed input only; an uncompressed entry is read straight into the image and needs
    // no buffer between.
    std::vector<char> piece(compressed ? kPiece : 0);
    for (;;) {
        if (!compressed) {
            // There must be room before each read, because a read of zero bytes would return 0 and
            // pass for the end of the entry. An entry of exactly 2 MiB fills its first mapping, so
            // this grows it to 4 MiB before the read that finds the end.
            image.reserve(1);
            const zip_int64_t got = zip.zip_fread(in.get(), image.end(), image.room());
            if (got < 0)
                throw DeckError("the package is damaged: its collection cannot be unpacked");
            if (got == 0) break;
            image.grew(static_cast<std::size_t>(got));
            continue;
        }
        const zip_int64_t got = zip.zip_fread(in.get(), piece.data(), piece.size());
        if (got < 0) throw DeckError("the package is damaged: its collection cannot be unpacked");
        if (got == 0) break;
        ZSTD_inBuffer input{piece.data(), static_cast<std::size_t>(got), 0};
        // One piece of input can expand to far more output than fits at once, so the decoder is
        // called until it has taken the whole piece. The stream keeps its state between pieces,
        // which may split a frame anywhere.
        while (input.pos < input.size) {
            // Makes room for at least the output size zstd recommends, so that each call can make
            // progress. It has to come before end() is read for the output buffer.
            image.reserve(zstd->ZSTD_DStreamOutSize());
            ZSTD_outBuffer output{image.end(), image.room(), 0};
            // A result that is no error is only a hint about the next input size and is not used.
            if (zstd->ZSTD_isError(zstd->ZSTD_decompressStream(stream.get(), &output, &input)) !=
                0) {
                throw DeckError("the package is damaged: its collection is not zstd data");
            }
            // The output buffer started at position 0, so pos is just what this call wrote.
            image.grew(output.pos);
        }
    }
}

[[noreturn]] void unreadable(sqlite3* db) {
    // The message belongs to the connection and is copied into the exception before unwinding
    // closes it. Call this directly after the failing call, as a later one on the same connection
    // may replace the message.
    throw DeckError(std::string("the collection cannot be read: ") +
                    libsqlite().sqlite3_errmsg(db));
}

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    // The length -1 makes SQLite read up to the terminating zero. On failure it sets the statement
    // to null, so nothing is left to finalize.
    if (libsqlite().sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        unreadable(db);
    }
    return Statement(statement);
}

// The ids of the cloze note types.
std::set<sqlite3_int64> clozeTypes(sqlite3* db) {
    const SqliteLibrary& sqlite = libsqlite();
    std::set<sqlite3_int64> ids;
    Statement newer = prepare(
        db, "select count(*) from sqlite_master where type = 'table' and name = 'notetypes'");
    // The presence of a notetypes table tells the newer layout from the older one. A count gives
    // one row even when nothing matches, so the value has to be looked at as well as the step.
    const bool schema18 = sqlite.sqlite3_step(newer.get()) == SQLITE_ROW &&
                          sqlite.sqlite3_column_int(newer.get(), 0) > 0;
    if (schema18) {
        // The kind is the config's field 1: 1 for cloze (0, the standard
        // kind, is not written).
        Statement types = prepare(db, "select id, config from notetypes");
        while (sqlite.sqlite3_step(types.get()) == SQLITE_ROW) {
            const auto* config =
                static_cast<const unsigned char*>(sqlite.sqlite3_column_blob(types.get(), 1));
            const int size = sqlite.sqlite3_column_bytes(types.get(), 1);
            // In the protobuf encoding a tag byte is the field number times 8 plus the wire type:
            // 1 * 8 + 0 = 0x08 for a varint, followed here by its value 1. The size test keeps the
            // two reads inside a short blob.
            if (config != nullptr && size >= 2 && config[0] == 0x08 && config[1] == 0x01) {
                ids.insert(sqlite.sqlite3_column_int64(types.get(), 0));
            }
        }
        return ids;
    }
    // In the older layout the note types are one JSON object in the col table, keyed by id. The
    // keys come out as text, hence the atoll below.
    Statement types = prepare(db,
                              "select key from json_each((select models from col)) "
                              "where json_extract(value, '$.type') = 1");
    while (sqlite.sqlite3_step(types.get()) == SQLITE_ROW) {
        ids.insert(
            std::atoll(reinterpret_cast<const char*>(sqlite.sqlite3_column_text(types.get(), 0))));
    }
    return ids;
}

void handNotes(sqlite3* db, const DeckSink& sink) {
    const SqliteLibrary& sqlite = libsqlite();
    const std::set<sqlite3_int64> cloze = clozeTypes(db);
    // The fixed order makes a note's number its place by id, so the same package gives the same
    // numbers on each reading.
    Statement notes = prepare(db, "select mid, flds from notes order by id");
    std::uint64_t number = 0;
    NoteView note;
    note.html = true;
    // Declared outside the loop because its last value tells a finished walk from a failed one.
    int step;
    while ((step = sqlite.sqlite3_step(notes.get())) == SQLITE_ROW) {
        // Refused notes are counted too: if note 2 is refused, the next one handed on is number 3.
        ++number;
        const auto place = [number] { return "note " + std::to_string(number); };
        // SQLite owns this text and may free it at the next step. The views in `note` point into
        // it, so they hold only during the call of sink.note. The text is fetched before its byte
        // count, the order SQLite recommends.
        const auto* text =
            reinterpret_cast<const char*>(sqlite.sqlite3_column_text(notes.get(), 1));
        const std::string_view fields(
            text != nullptr ? text : "",
            static_cast<std::size_t>(sqlite.sqlite3_column_bytes(notes.get(), 1)));
        const std::size_t split = fields.find('\x1f');
        // Tested before the split into fields, so a cloze note of a single field is refused as a
        // cloze note. The text is looked at as well as the type, which catches a note whose type
        // is not in the set.
        if (cloze.contains(sqlite.sqlite3_column_int64(notes.get(), 0)) || holdsCloze(fields)) {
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
        // Fields are separated by the byte 0x1F. For "a", "b" and "c" so joined, the question is
        // "a" and the answer "b"; the third field is dropped. With two fields the second find
        // gives npos and the answer runs to the end.
        const std::string_view back = fields.substr(split + 1);
        note.question = fields.substr(0, split);
        note.correct = back.substr(0, back.find('\x1f'));
        note.number = number;
        sink.note(note);
    }
    // Any result but SQLITE_DONE means the walk broke off. The notes before that point have
    // already reached the sink.
    if (step != SQLITE_DONE) unreadable(db);
}

}  // namespace

std::uint64_t readAnkiPackage(int fd, const DeckSink& sink) {
    // Both libraries are fetched before the descriptor is duplicated, so a failure to load one
    // leaves nothing to close.
    const ZipLibrary& zip = libzip();
    const SqliteLibrary& sqlite = libsqlite();
    // The zip takes a descriptor of its own, closed with it.
    const int own = ::dup(fd);
    if (own < 0) throw std::system_error(errno, std::generic_category());
    int error = 0;
    std::unique_ptr<zip_t, ZipClose> package(zip.zip_fdopen(own, ZIP_RDONLY, &error));
    if (!package) {
        ::close(own);
        // A failure to read the file is kept apart from a file that is no zip: the first is thrown
        // as a system_error, the second as a DeckError.
        if (error == ZIP_ER_READ || error == ZIP_ER_SEEK) {
            throw std::system_error(errno, std::generic_category());
        }
        throw DeckError("not an Anki package (not a zip file)");
    }
    zip_int64_t collection = -1;
    bool compressed = false;
    // The first name found wins, so the order of kCollections decides which form is read.
    for (const char* name : kCollections) {
        collection = zip.zip_name_locate(package.get(), name, 0);
        if (collection >= 0) {
            compressed = std::strcmp(name, "collection.anki21b") == 0;
            break;
        }
    }
    if (collection < 0) throw DeckError("not an Anki package (no collection in it)");
    // Every other entry but the media list and the package's own data is a
    // media file.
    std::uint64_t media = 0;
    const zip_int64_t entries = zip.zip_get_num_entries(package.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* entry = zip.zip_get_name(package.get(), static_cast<zip_uint64_t>(i), 0);
        const std::string_view name = entry != nullptr ? entry : "";
        // With the entries collection.anki21b, collection.anki2, meta, media, 0 and 1, the count
        // is 2.
        if (!name.starts_with("collection.") && name != "media" && name != "meta") ++media;
    }
    // Declared before db so that it is destroyed after it: SQLite reads these pages until the
    // connection is closed.
    Image image;
    unpack(package.get(), collection, compressed, image);
    sqlite3* opened = nullptr;
    const int status = sqlite.sqlite3_open_v2(":memory:", &opened,
                                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Takes the handle before the status is looked at, because SQLite can return one even when
    // opening fails, and it must be closed all the same.
    std::unique_ptr<sqlite3, DatabaseClose> db(opened);
    if (status != SQLITE_OK) throw DeckError("no memory for the collection");
    // Read-only: the image is the collection as the package holds it.
    const auto size = static_cast<sqlite3_int64>(image.size());
    // The size is given twice, as the database's length and as the buffer's, so there is no spare
    // room. SQLITE_DESERIALIZE_FREEONCLOSE is not set, so the memory stays the Image's to release.
    if (sqlite.sqlite3_deserialize(db.get(), "main", image.data(), size, size,
                                   SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
        unreadable(db.get());
    }
    // The pages are read where they lie in the image rather than copied into
    // a cache of their own, as far as SQLite maps a database (2 GiB). A
    // setting that does not take only reads the slower way.
    sqlite.sqlite3_exec(db.get(), "pragma mmap_size = 2147418112", nullptr, nullptr, nullptr);
    handNotes(db.get(), sink);
    return media;
}

}  // namespace questioneer::banktool
