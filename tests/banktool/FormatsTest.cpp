// The decks of other learning tools: each format imports (and but for Anki's
// packages exports) so that a bank comes back byte for byte; refused notes
// are named where they stand; --skip-bad, --fold and the CSV guard against
// spreadsheet formulas.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>
#include <zip.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "banktool/Commands.h"
#include "banktool/Formats.h"
#include "fakes/TestSupport.h"
#include "host/PrivateMount.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
using banktool::ExportOptions;
using banktool::ImportOptions;
using support::TempDirTest;

// Drives the import and export of question banks in several deck formats and compares the
// resulting bank files byte for byte, along with the messages and exit codes. Most tests write a
// bank or deck into a temporary directory and call the two commands within the test process
// through the fixture, which keeps what they print. Anki packages are built here with SQLite, zstd
// and libzip, as the tool has no export for them. The test of missing libraries runs the tool as a
// program instead, because the libraries are withheld through its environment.
const fs::path kDecks = fs::path(QUESTIONEER_TESTS_DIR) / "banktool" / "decks";

// Builds a record as the bank file stores it: the type on a line of its own, then the quoted
// fields, with CR LF after both lines. Quotes inside the texts are not escaped, so callers must
// not pass any.
std::string openRecord(const std::string& question, const std::string& answer) {
    return "\"N\"\r\n\"" + question + "\",\"" + answer + "\"\r\n";
}

// The number of answers is not checked: callers pass five, with "" for an unused choice, so that
// the letter is the seventh field of its line.
std::string choiceRecord(const std::string& question, const std::vector<std::string>& answers,
                         char letter) {
    std::string record = "\"Y\"\r\n\"" + question + "\"";
    for (const std::string& a : answers) record += ",\"" + a + "\"";
    return record + ",\"" + letter + "\"\r\n";
}

// The options of an import: the format (empty to guess it), then any of
// "skip-bad", "fold" and "reverse", and the separators of a Quizlet export.
ImportOptions with(const char* format, std::string_view flags = "", const char* term = "\t",
                   const char* row = "\n") {
    ImportOptions options;
    options.format = format;
    // The flags are looked for as substrings, so they may come in any order and with any
    // separator: "reverse skip-bad" sets both.
    options.skipBad = flags.find("skip-bad") != std::string_view::npos;
    options.fold = flags.find("fold") != std::string_view::npos;
    options.reverse = flags.find("reverse") != std::string_view::npos;
    options.termSeparator = term;
    options.rowSeparator = row;
    return options;
}

// Calls the commands directly and keeps their output in two streams, one for results and one for
// errors. File names given to them are relative to the test's directory.
class FormatsTest : public TempDirTest {
protected:
    // Clears both streams first, so that what a test reads afterwards belongs to the latest call
    // only. Messages of an earlier call must be checked before the next one.
    int import(const std::string& file, const std::string& bank, ImportOptions options = {}) {
        out_.str("");
        err_.str("");
        return banktool::importCommand(file, bank, options, {out_, err_});
    }
    int exportTo(const std::string& bank, const std::string& file, ExportOptions options) {
        out_.str("");
        err_.str("");
        return banktool::exportCommand(bank, file, options, {out_, err_});
    }
    std::ostringstream out_;
    std::ostringstream err_;
};

// Open questions with what a format must carry: code page 437 letters, the
// glyph bytes, HTML's own characters, blanks at the ends, an empty answer.
const std::string kOpenBank =
    openRecord("WHO WROTE HAMLET?", "SHAKESPEARE") + openRecord("CAF\x90 & <CR\xC8ME>", "OUI") +
    openRecord("\x01 SMILE \x0D\x0A\x1B\x7F", "\x01") + openRecord("  BLANKS  ", " B ") +
    openRecord("EMPTY ANSWER", "") + openRecord("#HASH AT THE START", "=1+1");

TEST_F(FormatsTest, ExportThenImportGivesTheSameBank) {
    // The second question's cells begin with characters a spreadsheet takes for a formula, or with
    // an apostrophe. They test that the import takes away exactly the guard that the CSV export
    // adds.
    const std::string choices =
        choiceRecord("WHICH IS A PLANET?", {"MOON", "MARS", "SUN", "", "\x90TOILE & CO"}, 'B') +
        choiceRecord("=SUM(A1)", {"+1", "-1", "@A", "'=X", "'PLAIN"}, 'E');
    // Only csv and kvtml are given the multiple-choice questions here; the other three formats are
    // tried with open questions alone.
    const struct {
        const char* format;
        std::string bank;
    } cases[] = {
        {"csv", kOpenBank + choices},   {"anki", kOpenBank},
        {"mnemosyne", kOpenBank},       {"quizlet", kOpenBank},
        {"kvtml", kOpenBank + choices},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        writeFile(dir() / "FROM.DAT", c.bank);
        // An import adds to a bank that exists, so the questions of the previous format would
        // otherwise still stand before the new ones.
        fs::remove(dir() / "TO.DAT");
        ExportOptions exporting;
        exporting.format = c.format;
        // Without a deck there is nothing to import, so a failed export ends the whole test, while
        // a failed comparison further down lets the other formats run.
        ASSERT_EQ(exportTo("FROM.DAT", "DECK", exporting), 0) << err_.str();
        ImportOptions importing;
        importing.format = c.format;
        EXPECT_EQ(import("DECK", "TO.DAT", importing), 0) << err_.str();
        EXPECT_EQ(readFile(dir() / "TO.DAT"), c.bank);
    }
}

TEST_F(FormatsTest, EachFormatsDeckImportsAsItsToolMeansIt) {
    const struct {
        const char* deck;
        ImportOptions options;
        std::string bank;
    } cases[] = {
        {"capitals.txt", with("", "skip-bad"),
         openRecord("CAPITAL OF FRANCE?", "PARIS") +
             openRecord("CAPITAL OF SPAIN; THE COUNTRY", "MADRID") +
             openRecord("CAPITAL OF AUSTRIA\xFF(WIEN)?", "VIENNA")},
        {"seasons.tsv", with("", "fold"),
         openRecord("THE SUN", "LE SOLEIL") + openRecord("THE MOON (NIGHT)", "LA LUNE") +
             openRecord("SUMMER", "ETE") + openRecord("WINTER", "HIVER")},
        {"numbers.txt", with("quizlet", "", " - ", "semicolon"),
         openRecord("ONE", "1") + openRecord("TWO", "2") + openRecord("THREE", "3")},
        {"planets.kvtml", with(""),
         openRecord("EARTH", "ERDE") +
             choiceRecord("WHICH PLANET IS RED?", {"VENUS", "MARS", "JUPITER", "", ""}, 'B') +
             openRecord("SUN & MOON", "SONNE UND MOND")},
        // The choices are the German answers': asked in German, no choice.
        {"planets.kvtml", with("", "reverse skip-bad"),
         openRecord("ERDE", "EARTH") + openRecord("SONNE UND MOND", "SUN & MOON")},
    };
    // The exit code is not looked at, as it differs between the decks: an import that skips
    // refused notes returns 1 even when it adds the good ones. The bank is what counts here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deck);
        fs::remove(dir() / "BANK.DAT");
        import((kDecks / c.deck).string(), "BANK.DAT", c.options);
        EXPECT_EQ(readFile(dir() / "BANK.DAT"), c.bank) << err_.str();
    }
}

TEST_F(FormatsTest, RefusedNotesAreNamedWhereTheyStandAndNothingIsAdded) {
    const struct {
        const char* name;
        const char* format;
        std::string deck;
        const char* says;
    } cases[] = {
        {"a cloze note", "anki", "#separator:tab\nQ\tA\n{{c1::Paris}} is a city\t\n",
         "DECK:3:1: a cloze note"},
        {"a cloze note type", "anki", "#notetype:Cloze\n#separator:tab\nQ\tA\n",
         "DECK:3:1: a cloze"},
        {"a note of one field", "anki", "#separator:tab\n#columns:Front\nQ\n",
         "DECK:3:1: a note of one"},
        {"a quote never closed", "anki", "#separator:tab\n\"Q\tA\n", "DECK:2:1: a quoted field"},
        {"a character without code page 437", "anki", "Q\t\xE2\x82\xAC\n", "DECK:1:3: U+20AC"},
        {"a control character", "mnemosyne", "Q\x07R\tA\n", "DECK:1:2: U+0007, a control"},
        {"five fields", "mnemosyne", "a\tb\tc\td\te\n", "DECK:1:1: a card of 5 fields"},
        {"no term separator", "quizlet", "Q\tA\nQA\n", "DECK:2:1: a row without a term"},
        {"an answer the keys cannot type", "quizlet", "Q\tWHY?\n", "DECK:1:6: U+003F"},
        {"not XML", "kvtml", "<kvtml><entries>", "DECK: not well-formed XML"},
        {"not kvtml", "kvtml", "<?xml version=\"1.0\"?><html/>", "not a KDE vocabulary"},
        {"an entity of its own", "kvtml",
         "<?xml version=\"1.0\"?><!DOCTYPE kvtml [<!ENTITY big \"BIG\">]><kvtml><entries><entry "
         "id=\"0\"><translation "
         "id=\"0\"><text>&big;</text></translation></entry></entries></kvtml>",
         "declares entities"},
        {"not a zip", "apkg", "PK\x03\x04 and nothing else", "DECK: not an Anki package"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bank is filled beforehand, so that a refused import that empties or replaces it is
        // noticed as well as one that adds to it.
        writeFile(dir() / "BANK.DAT", kOpenBank);
        writeFile(dir() / "DECK", c.deck);
        // The format is named for each deck, so the refusal comes from that format's reader and
        // not from a wrong guess. The case of the cloze note has a good note before the bad one,
        // which must not be added either.
        EXPECT_NE(import("DECK", "BANK.DAT", with(c.format)), 0);
        EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
        EXPECT_EQ(readFile(dir() / "BANK.DAT"), kOpenBank);
    }
}

TEST_F(FormatsTest, SkipBadImportsEveryGoodRowAndListsEachRefusedOne) {
    const std::string csv =
        "type,question,a,b,c,d,e,answer\r\nN,ALABAMA,,,,,,MONTGOMERY\r\n"
        "N,MINNESOTA,,,,,,ST. PAUL\r\nN,OHIO,,,,,,COLUMBUS\r\nY,Q,1,2,3,4,5,F\r\n";
    writeFile(dir() / "STATES.CSV", csv);
    // Without skip-bad one refused row is enough to keep out the good ones, and the bank is not
    // even created.
    EXPECT_EQ(import("STATES.CSV", "BANK.DAT"), 1);
    EXPECT_FALSE(fs::exists(dir() / "BANK.DAT"));

    // Two rows are added, yet the result is still 1, so that a script can tell that others were
    // refused.
    EXPECT_EQ(import("STATES.CSV", "BANK.DAT", with("", "skip-bad")), 1);
    EXPECT_EQ(readFile(dir() / "BANK.DAT"),
              openRecord("ALABAMA", "MONTGOMERY") + openRecord("OHIO", "COLUMBUS"));
    // The whole text is compared, so there must be one line for each refused row and nothing else.
    // In the third line, "N,MINNESOTA" and six commas fill 17 columns, and the full stop after
    // "ST" is column 20. In the fifth, the F is column 15.
    EXPECT_EQ(err_.str(),
              "STATES.CSV:3:20: U+002E \".\" in an open answer: the game's answer keys cannot "
              "type it\n"
              "STATES.CSV:5:15: the answer of a multiple-choice question is one letter A to E, "
              "not \"F\"\n");
    EXPECT_NE(out_.str().find("added 2 questions to BANK.DAT, which now holds 2; 2 refused"),
              std::string::npos);

    // Every row bad: nothing to add, the bank left as it is.
    writeFile(dir() / "BAD.TXT", "Q\tWHY?\n");
    // The bank from the step before is still there and must keep its two questions.
    EXPECT_EQ(import("BAD.TXT", "BANK.DAT", with("quizlet", "skip-bad")), 1);
    EXPECT_EQ(readFile(dir() / "BANK.DAT"),
              openRecord("ALABAMA", "MONTGOMERY") + openRecord("OHIO", "COLUMBUS"));
}

TEST_F(FormatsTest, FoldMakesAFrenchVocabularyListImportable) {
    const std::string list = (kDecks / "french.txt").string();
    // The list is first refused without folding, which shows that the second import succeeds
    // because of the flag.
    EXPECT_EQ(import(list, "BANK.DAT", with("anki")), 1);
    EXPECT_FALSE(fs::exists(dir() / "BANK.DAT"));
    EXPECT_EQ(import(list, "BANK.DAT", with("anki", "fold")), 0) << err_.str();
    EXPECT_EQ(readFile(dir() / "BANK.DAT"),
              openRecord("LA FETE", "THE PARTY") + openRecord("THE PARTY", "LA FETE") +
                  openRecord("THE HEART", "LE COEUR") + openRecord("THE BROTHER", "LE FRERE") +
                  openRecord("HOW ARE YOU?", "COMMENT CA VA") +
                  openRecord("THE QUOTATION MARKS", "LES GUILLEMETS") +
                  openRecord("THE DASH - 'UN TIRET'", "LE TIRET") +
                  openRecord("THE STREET", "LA RUE ST PAUL"));
    // Folding may leave a character out of an answer. That is told as a note with its position,
    // though the import as a whole succeeds with 0.
    EXPECT_NE(err_.str().find(":5:14: note: left out of the open answer, which the game's keys "
                              "cannot type: ?"),
              std::string::npos)
        << err_.str();

    // A CSV folds too, every accent.
    writeFile(dir() / "NEW.CSV",
              "type,question,a,b,c,d,e,answer\r\nN,\"\xC3\xa9t\xC3\xa9 \xE2\x80\x9C"
              "chaud\xE2\x80\x9D"
              "\r\nou\tfroid\",,,,,,\xC3\xa9t\xC3\xa9"
              ".\r\n");
    // Accented letters lose their accents, curly quotes become apostrophes, and the line break and
    // the tab become one blank each. The answer also loses its full stop, which the answer keys
    // cannot type.
    EXPECT_EQ(import("NEW.CSV", "CSV.DAT", with("", "fold")), 0) << err_.str();
    EXPECT_EQ(readFile(dir() / "CSV.DAT"), openRecord("ETE 'CHAUD' OU FROID", "ETE"));
}

// A deck larger than the pieces it is read in: separators of several
// characters that straddle two pieces, and problems at their lines.
TEST_F(FormatsTest, ALargeDeckIsReadInPiecesAndItsProblemsNamedAtTheirLines) {
    // The rows come to about a megabyte. Their length grows with the digits of i, so the
    // separators of three and five characters fall at shifting places within the pieces.
    std::string rows;
    std::string bank;
    for (int i = 0; i < 40000; ++i) {
        rows += "TERM " + std::to_string(i) + " = DEF" + std::to_string(i) + "<ROW>";
        bank += openRecord("TERM " + std::to_string(i), "DEF" + std::to_string(i));
    }
    writeFile(dir() / "BIG.TXT", rows);
    EXPECT_EQ(import("BIG.TXT", "BANK.DAT", with("quizlet", "", " = ", "<ROW>")), 0) << err_.str();
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), bank);

    std::string notes = "#separator:tab\n";
    for (int i = 0; i < 40000; ++i) notes += "QUESTION " + std::to_string(i) + "\tANSWER\n";
    writeFile(dir() / "BIG.TXT", notes + "\"MORE\nLINES\"\tONE\nLAST\tWHY?\n");
    EXPECT_EQ(import("BIG.TXT", "BANK.DAT", with("anki")), 1);
    EXPECT_EQ(err_.str(),
              "BIG.TXT:40004:9: U+003F \"?\" in an open answer: the game's answer keys cannot "
              "type it\nquestioneer-bank: nothing was added to BANK.DAT\n");
}

// The disk fills while the deck is still read (within the XML parser's
// callbacks, for kvtml): the import fails and the bank stays as it was.
TEST_F(FormatsTest, AFullDiskLeavesTheBankAsItWasInEveryFormat) {
    // The bank comes to more than a megabyte, far over the 64 KB of the small file system, so that
    // the write fails while notes are still being read.
    std::string many;
    // More than the writes hold back before they reach the disk.
    for (int i = 0; i < 40000; ++i) many += openRecord("NEW QUESTION " + std::to_string(i), "B");
    writeFile(dir() / "MANY.DAT", many);
    const std::string old = openRecord("OLD", "A");
    fs::create_directory(dir() / "SMALL");
    const std::string small = (dir() / "SMALL").string();
    // The steps report by number instead of by expectation. The tens name the format and the units
    // the step that failed: 32 means that the quizlet import did not return 2. The 77 for a failed
    // mount lies outside these numbers, 11 to 44.
    const int code = host::inPrivateMountNamespace([&] {
        if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
        writeFile(small + "/BANK.DAT", old);
        int step = 0;
        for (const char* format : {"anki", "mnemosyne", "quizlet", "kvtml"}) {
            step += 10;
            ExportOptions exporting;
            exporting.format = format;
            // The deck is written to the roomy test directory, so that only the import meets the
            // full disk.
            if (exportTo("MANY.DAT", "DECK", exporting) != 0) return step + 1;
            if (import("DECK", small + "/BANK.DAT", with(format)) != 2) return step + 2;
            // The import cleared the error stream before it ran, so this text is its own and not
            // the export's.
            if (err_.str().find("No space left on device") == std::string::npos) return step + 3;
            if (readFile(small + "/BANK.DAT") != old) return step + 4;
        }
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "cannot mount a small tmpfs in a private mount namespace";
    EXPECT_EQ(code, 0);
}

TEST_F(FormatsTest, CsvExportGuardsCellsASpreadsheetWouldRun) {
    writeFile(dir() / "BANK.DAT",
              choiceRecord("=SUM(A1)", {"+1", "-1", "@A", "'=X", "'PLAIN"}, 'E'));
    ASSERT_EQ(exportTo("BANK.DAT", "SAFE.CSV", {}), 0);
    // A cell that begins with =, +, - or @ gets an apostrophe in front. "'=X" gets a second one,
    // since an import could not otherwise tell its own apostrophe from a guard. "'PLAIN" stays as
    // it is, because no formula character follows its apostrophe.
    EXPECT_EQ(readFile(dir() / "SAFE.CSV"),
              "type,question,a,b,c,d,e,answer\r\n"
              "\"Y\",\"'=SUM(A1)\",\"'+1\",\"'-1\",\"'@A\",\"''=X\",\"'PLAIN\",\"E\"\r\n");
    // With raw set the cells are written exactly as the bank has them.
    ExportOptions raw;
    raw.raw = true;
    ASSERT_EQ(exportTo("BANK.DAT", "RAW.CSV", raw), 0);
    EXPECT_EQ(readFile(dir() / "RAW.CSV"),
              "type,question,a,b,c,d,e,answer\r\n"
              "\"Y\",\"=SUM(A1)\",\"+1\",\"-1\",\"@A\",\"'=X\",\"'PLAIN\",\"E\"\r\n");
}

// A collection as Anki writes it: schema 11 with its note types as JSON, or
// schema 18 with them in a table, a cloze type beside the standard one.
std::string collection(bool schema18, const std::vector<std::pair<int, std::string>>& notes) {
    // The process number keeps test processes that run side by side from sharing the file. Calls
    // within one process reuse the name, so the file is removed before and after use.
    const fs::path path = fs::temp_directory_path() / ("collection-" + std::to_string(getpid()));
    fs::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Both schemas give Basic the id 1 and Cloze the id 2, so the first member of each note means
    // the same whichever is built.
    std::string sql =
        schema18 ? "create table notetypes (id integer primary key, name text, config blob);"
                   "insert into notetypes values (1, 'Basic', x''), (2, 'Cloze', x'0801');"
                 : "create table col (id integer primary key, models text);"
                   "insert into col values (1, '{\"1\": {\"name\": \"Basic\", \"type\": 0}, "
                   "\"2\": {\"name\": \"Cloze\", \"type\": 1}}');";
    sql +=
        "create table notes (id integer primary key, guid text, mid integer, tags text, flds "
        "text, sfld text);";
    // An expectation and not an assertion: an assertion returns without a value, which a function
    // that returns a string does not allow.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "insert into notes (id, mid, flds) values (?, ?, ?)", -1, &insert,
                       nullptr);
    // The ids start at 100 so that they differ from the notes' places. The third note has id 102,
    // but messages are expected to call it note 3.
    int id = 100;
    // One transaction holds all the inserts. Without it SQLite would commit each of up to 40000
    // notes to the disk by itself.
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    for (const auto& [mid, fields] : notes) {
        sqlite3_bind_int(insert, 1, id++);
        sqlite3_bind_int(insert, 2, mid);
        // The null destructor tells SQLite not to copy the text, so it must live until the step is
        // done; it belongs to the caller's list and does. The length is given, so the text is not
        // measured up to a zero byte.
        sqlite3_bind_text(insert, 3, fields.data(), static_cast<int>(fields.size()), nullptr);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    // The statement must be finalized before the database is closed: sqlite3_close refuses to
    // close one that still has statements.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // The file is read only after the commit and the close, when every page has been written to
    // it.
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(path);
    return bytes;
}

void writeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
    // ZIP_TRUNCATE discards the entries of an existing file, so the cases of a test can reuse one
    // package name without inheriting each other's collections.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, bytes] : files) {
        // The final 0 leaves the bytes with the caller. libzip reads them only when the archive is
        // closed, so the list of files must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE);
    }
    // Closing is what writes the archive, so failures to write it show up here.
    ASSERT_EQ(zip_close(zip), 0);
}

std::string zstd(const std::string& bytes) {
    // The buffer has the largest size the compressed data can take, and is then cut to the size
    // that was really used.
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3));
    return out;
}

TEST_F(FormatsTest, AnAnkiPackageGivesItsBasicNotesAndRefusesItsClozes) {
    // The byte 0x1f parts the fields of a note, and the number before the text is its note type, 2
    // being the cloze type.
    const std::vector<std::pair<int, std::string>> notes = {
        {1, "Who wrote <i>Hamlet</i>?\x1fShakespeare"},
        {1, "Capital of France<br>[sound:paris.mp3]\x1fParis\x1f<img src=\"paris.jpg\">"},
        {2, "{{c1::Rome}} is the capital of Italy\x1f"},
    };
    // Tags are dropped, but <br> becomes a blank, which stays at the end of the second question
    // once the sound after it is gone. The picture in that note's third field adds nothing.
    const std::string wanted =
        openRecord("WHO WROTE HAMLET?", "SHAKESPEARE") + openRecord("CAPITAL OF FRANCE ", "PARIS");
    // This collection holds one importable note, so a reader that chose it over the newer one in
    // the same package would add the wrong question and be found out.
    const std::string standIn = collection(false, {{1, "Please update Anki\x1fnow"}});
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* says;
    } cases[] = {
        {"collection.anki2",
         {{"collection.anki2", collection(false, notes)}, {"media", "{}"}},
         "added 2 questions"},
        {"collection.anki21 with media",
         {{"collection.anki21", collection(false, notes)},
          {"media", "{\"0\": \"paris.mp3\", \"1\": \"paris.jpg\"}"},
          {"0", "sound"},
          {"1", "picture"}},
         "DECK.APKG: 2 media files (pictures, sounds) left out\nadded 2 questions"},
        {"collection.anki21b beside its stand-in",
         {{"collection.anki2", standIn}, {"collection.anki21b", zstd(collection(true, notes))}},
         "added 2 questions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeZip(dir() / "DECK.APKG", c.files);
        fs::remove(dir() / "BANK.DAT");
        // First without skip-bad: the cloze alone must keep the two basic notes out and leave no
        // bank behind.
        EXPECT_EQ(import("DECK.APKG", "BANK.DAT"), 1);
        EXPECT_NE(err_.str().find("DECK.APKG:note 3: a cloze note"), std::string::npos)
            << err_.str();
        EXPECT_FALSE(fs::exists(dir() / "BANK.DAT"));
        EXPECT_EQ(import("DECK.APKG", "BANK.DAT", with("", "skip-bad")), 1) << err_.str();
        EXPECT_EQ(readFile(dir() / "BANK.DAT"), wanted);
        // Only the beginning is compared. The line about media comes before the count, so a
        // package whose media list is empty must begin with the count itself.
        EXPECT_TRUE(out_.str().starts_with(c.says)) << out_.str();
    }
}

// A collection whose size the package does not tell (compressed with zstd)
// is unpacked into memory that grows as it comes, several times over here,
// and keeps every byte of it.
TEST_F(FormatsTest, ACollectionLargerThanItsFirstMemoryComesWhole) {
    // The fields come to more than 6 MB. The long run of dots compresses well, so the unpacked
    // collection is many times the size of the packed one.
    std::vector<std::pair<int, std::string>> notes;
    std::string wanted;
    for (int i = 1; i <= 40000; ++i) {
        const std::string n = std::to_string(i);
        notes.emplace_back(1, "Question " + n + ", long enough to fill the pages of a collection" +
                                  std::string(100, '.') + "\x1f" + n);
        wanted += openRecord("QUESTION " + n + ", LONG ENOUGH TO FILL THE PAGES OF A COLLECTION" +
                                 std::string(100, '.'),
                             n);
    }
    writeZip(dir() / "DECK.APKG", {{"collection.anki21b", zstd(collection(true, notes))}});
    EXPECT_EQ(import("DECK.APKG", "BANK.DAT"), 0) << err_.str();
    // Compared as a truth value, since EXPECT_EQ would print both banks, several megabytes each,
    // when they differ.
    EXPECT_TRUE(readFile(dir() / "BANK.DAT") == wanted) << "the bank is not the 40000 notes";
}

// The libraries of the decks are opened when a deck needs them: on a host
// that lacks one, only the import of a deck that needs it fails, with one
// line that names it, and the bank is left as it was.
TEST_F(FormatsTest, AMissingLibraryFailsOnlyTheDecksThatNeedIt) {
    // The literal is split after \x1f because the A that follows is a hexadecimal digit and would
    // be read as part of the escape. This package holds its collection uncompressed, so it needs
    // no zstd.
    writeZip(dir() / "OLD.APKG", {{"collection.anki2", collection(false, {{1,
                                                                           "Q\x1f"
                                                                           "A"}})}});
    writeZip(dir() / "NEW.APKG", {{"collection.anki21b", zstd(collection(true, {{1,
                                                                                 "Q\x1f"
                                                                                 "A"}}))}});
    writeFile(dir() / "WORDS.KVTML",
              "<?xml version=\"1.0\"?><kvtml><entries><entry id=\"0\"><translation id=\"0\">"
              "<text>Q</text></translation><translation id=\"1\"><text>A</text></translation>"
              "</entry></entries></kvtml>");
    writeFile(dir() / "QUIZ.CSV", "type,question,a,b,c,d,e,answer\r\n\"N\",\"Q\",,,,,,\"A\"\r\n");
    // The names are joined by the compiler as neighbouring string literals, with commas between
    // them, into one list of libraries to withhold.
    const std::string all = QUESTIONEER_LIBZIP_SONAME
        "," QUESTIONEER_SQLITE3_SONAME "," QUESTIONEER_ZSTD_SONAME "," QUESTIONEER_LIBXML2_SONAME;
    const struct {
        const char* name;
        std::string missing;
        const char* deck;
        const char* says;  // nothing: the import adds the deck's question
    } cases[] = {
        {"no libzip", QUESTIONEER_LIBZIP_SONAME, "OLD.APKG",
         "reading an Anki package needs " QUESTIONEER_LIBZIP_SONAME},
        {"no SQLite", QUESTIONEER_SQLITE3_SONAME, "OLD.APKG",
         "reading an Anki package needs " QUESTIONEER_SQLITE3_SONAME},
        {"no zstd, a compressed collection", QUESTIONEER_ZSTD_SONAME, "NEW.APKG",
         "reading an Anki package needs " QUESTIONEER_ZSTD_SONAME},
        {"no zstd, a collection as it is", QUESTIONEER_ZSTD_SONAME, "OLD.APKG", nullptr},
        {"no libxml2", QUESTIONEER_LIBXML2_SONAME, "WORDS.KVTML",
         "reading a KDE vocabulary document needs " QUESTIONEER_LIBXML2_SONAME},
        {"none of them, a CSV file", all, "QUIZ.CSV", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bank is written anew for each case, since the imports that succeed add a question to
        // it.
        writeFile(dir() / "BANK.DAT", kOpenBank);
        // A sanitizer's runtime would otherwise insist on coming first.
        const std::string environment =
            std::string("LD_PRELOAD=") + QUESTIONEER_HOST_FAULTS_LIBRARY +
            " QUESTIONEER_HOST_MISSING=" + c.missing +
            " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"";
        // A preloaded library takes effect when a program starts, so the tool has to run as a new
        // process here instead of through the fixture's import.
        const auto [out, code] =
            runBankTool(std::string("import ") + c.deck + " BANK.DAT", environment);
        // A missing library that the deck does not need must go unnoticed: the import returns 0
        // and adds its question after those already in the bank.
        if (c.says == nullptr) {
            EXPECT_EQ(code, 0) << out;
            EXPECT_EQ(readFile(dir() / "BANK.DAT"), kOpenBank + openRecord("Q", "A"));
            continue;
        }
        EXPECT_EQ(code, 2);
        // The whole output is compared, so nothing may be printed beside this one line, such as a
        // message from the loader.
        EXPECT_EQ(out, std::string("questioneer-bank: ") + c.deck + ": " + c.says +
                           ", which cannot be loaded; nothing was added to BANK.DAT\n");
        EXPECT_EQ(readFile(dir() / "BANK.DAT"), kOpenBank);
    }
}

TEST(FormatGuess, TheFileNameThenItsFirstBytes) {
    using banktool::DeckFormat;
    // The same bytes under two names show which counts first: a question and an answer parted by a
    // tab are Mnemosyne's in cards.txt, but CSV in quiz.csv. For .txt, .xml or no extension the
    // bytes decide, a byte order mark before the XML being passed over, and CSV is what remains
    // when nothing fits.
    const struct {
        const char* path;
        const char* bytes;
        DeckFormat format;
    } cases[] = {
        {"deck.apkg", "", DeckFormat::Apkg},
        {"all.colpkg", "", DeckFormat::Apkg},
        {"deck", "PK\x03\x04", DeckFormat::Apkg},
        {"words.kvtml", "", DeckFormat::Kvtml},
        {"words.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?>", DeckFormat::Kvtml},
        {"notes.txt", "#separator:tab\n", DeckFormat::Anki},
        {"notes.txt", "#html:true\n", DeckFormat::Anki},
        {"cards.txt", "question\tanswer\n", DeckFormat::Mnemosyne},
        {"quiz.csv", "question\tanswer\n", DeckFormat::Csv},
        {"quiz", "type,question,a,b,c,d,e,answer\r\n", DeckFormat::Csv},
        {"quiz.txt", "nothing that fits", DeckFormat::Csv},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.bytes);
        EXPECT_EQ(banktool::guessFormat(c.path, c.bytes), c.format);
    }
}

}  // namespace
}  // namespace questioneer
