// The job database on a real SQLite file and a real PostgreSQL server: naming, opening and
// upgrading it, storing a job and the duplicate test; and the import of the jobs stored as
// data files, in-process and as the program's --import and --create-database modes.
#include "common/environment.h"
#include "databases.h"
#include "jobs/bdataaccess.h"
#include "jobs/cprintjobinfo.h"
#include "platform/database.h"
#include "platform/system.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <memory>
#include <optional>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kSelectMaster =
    u"SELECT RecordID, LogMachine, LogOperSystem, PrintJobID, PrinterName, MachineName, "
    "UserName, DocumentName, SubmitDT, QueueName, JobSizeBytes, PagesPerCopy, SeparatorPages, "
    "NumCopies, PaperName, PaperWidth, PaperHeight, TotalPages, PathAndFilename, Color, "
    "Reserved, PrtDriverName, PrinterGroup, MediaType, Orientation, JobSummary FROM Master"_s;
const QString kSelectDetail =
    u"SELECT RecordID, Category, ValueText, ValueNumber FROM Detail ORDER BY RecordID, Category"_s;
const QString kUnable = u"Unable to import print job information to database!"_s;

// The stored row of Job() under this record number.
QString SampleRow(int id) {
    return QString::number(id) +
           u"|LOGHOST|Linux 6.1|42|Plotter A0|HOSTA|jsmith|Plan.dwg|2004-03-05 14:07:09|"
           "\\\\SRV\\Plotter|123456|3|1|2|Letter|8.5|11|7|C:\\Clients\\4711 Acme\\Plan.doc|Color|"
           "0|HP DesignJet||Bond|Portrait|summary"_s;
}
CPrintJobInfo Job(const QString& document = u"Plan.dwg"_s, int id = 42, QStringList values = {}) {
    CPrintJobInfo j = SampleJob();
    j.DocumentName = document;
    j.PrintJobID = id;
    j.TotalPages = 7;
    j.JobSummary = u"summary"_s;
    for (const QString& v : values) {
        auto cv = j.CategoryValues.NewCCategoryValue();
        cv->ValueName = v.section(u'|', 0, 0);
        cv->ValueString = v.section(u'|', 1);
        cv->ValueNumeric = cv->ValueString.toDouble();
    }
    return j;
}
// Every file below folder, as relative paths, sorted.
QStringList Files(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}
// A completed job below local/users/: its data file and, unless told otherwise, its job file.
void WriteJob(const Sandbox& box, const QString& base, const QString& document, int id = 42,
              bool jobFile = true) {
    QString dat = box.Path(u"local/users/"_s + base + u".dat"_s);
    QDir().mkpath(QFileInfo(dat).path());
    QVERIFY(Job(document, id, {u"Client|4711"_s, u"Amount|12.50"_s}).SaveToFile(dat));
    JobFields f;
    f.document = document;
    f.id = QString::number(id);
    if (jobFile) box.WriteLines(u"local/users/"_s + base + u".prt"_s, f.Lines());
}
// stored,duplicates,cancelled,copied,kept,unreadable,failed
QString Counts(const CImportResult& r) {
    return u"%1,%2,%3,%4,%5,%6,%7"_s.arg(r.stored)
        .arg(r.duplicates)
        .arg(r.cancelled)
        .arg(r.copied)
        .arg(r.kept)
        .arg(r.unreadable)
        .arg(r.failed);
}
} // namespace

#define NEED(backend) NEED_SERVER(backend, m_pgMissing)

class TestJobDatabase : public QObject {
    Q_OBJECT
    PostgresServer m_server;
    QString m_pgMissing;
    FakeClock m_clock; // no failing open waits for real seconds

    // An empty job database with its tables, or (tables false) holding another table only.
    QString NewDatabase(const QString& backend, const Sandbox& box, bool tables = true) {
        const bool sqlite = backend == u"sqlite"_s;
        const QString target = sqlite ? box.Path(u"db/jobs.db"_s) : m_server.NewDatabase(u"jobs"_s);
        QDir().mkpath(box.Path(u"db"_s));
        QString message;
        if (tables &&
            CreateJobDatabase(target, &message) != Platform::CreateResult::Created)
            qWarning() << message;
        if (!tables && sqlite) SqlProbe(target).Exec(u"CREATE TABLE other (x INTEGER)"_s);
        return target;
    }
    struct Store {
        std::unique_ptr<Platform::JobDatabase> db;
        std::unique_ptr<CJobTable> master, detail;
        explicit Store(const QString& target) : db(OpenJobDatabase(target)) {
            if (!db) return;
            master = OpenTableRetry(*db, u"Master"_s);
            detail = OpenTableRetry(*db, u"Detail"_s);
        }
        int Save(CPrintJobInfo job, QString printData = {}) {
            return job.Save(db.get(), master.get(), detail.get(), {}, printData);
        }
    };
    // The settings of a machine that is online, with its local folder in the sandbox.
    static void Online(const Sandbox& box) {
        gEnv.m_sLocalUserPath = box.Path(u"local/"_s);
        gEnv.m_sDataPath = box.Path(u"share/data/"_s);
        gEnv.m_sConfigPath = box.Path(u"share/"_s);
        gEnv.m_sUserName = u"jsmith"_s;
        gEnv.m_sMachineName = u"LOGHOST"_s;
        gEnv.m_sOSVersion = u"Linux 6.1"_s;
        QDir().mkpath(gEnv.m_sDataPath);
    }

private Q_SLOTS:
    void initTestCase() { m_pgMissing = StartForTests(m_server); }
    void cleanupTestCase() { m_server.Stop(); }
    void init() {
        ResetEnvironment();
        m_clock.Reset();
    }

    void targets_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("parsed"); // kind|path|host|port|database|user|password|options
        QTest::newRow("absolute path") << u"/srv/q/jobs.db"_s << u"sqlite|/srv/q/jobs.db||-1||||"_s;
        QTest::newRow("relative path") << u"jobs.db"_s << u"sqlite|jobs.db||-1||||"_s;
        QTest::newRow("path with a colon") << u"data:/j.db"_s << u"sqlite|data:/j.db||-1||||"_s;
        QTest::newRow("full uri")
            << u"postgresql://alice:s%40cret@db.example:5433/acct?sslmode=require"_s
            << u"postgresql||db.example|5433|acct|alice|s@cret|sslmode='require' "
               "connect_timeout='2'"_s;
        QTest::newRow("short scheme, socket host")
            << u"postgres://%2Frun%2Fsockets/acct"_s
            << u"postgresql||/run/sockets|-1|acct|||connect_timeout='2'"_s;
        QTest::newRow("parameters")
            << u"postgresql:///acct?host=/run/sockets&port=6000&user=bob&connect_timeout=7"_s
            << u"postgresql||/run/sockets|6000|acct|bob||connect_timeout='7'"_s;
        QTest::newRow("ipv6") << u"postgresql://[::1]:5432/x"_s
                              << u"postgresql||::1|5432|x|||connect_timeout='2'"_s;
        QTest::newRow("several hosts")
            << u"postgresql://h1:1,h2/x"_s
            << u"postgresql|||-1|x|||host='h1,h2' port='1,' connect_timeout='2'"_s;
        QTest::newRow("quote in a value")
            << u"postgresql://h/x?application_name=it's"_s
            << u"postgresql||h|-1|x|||application_name='it\\'s' connect_timeout='2'"_s;
        QTest::newRow("other scheme") << u"mysql://h/x"_s << u"invalid"_s;
        QTest::newRow("bad port") << u"postgresql://h:99999/x"_s << u"invalid"_s;
        QTest::newRow("parameter without value") << u"postgresql://h/x?sslmode"_s << u"invalid"_s;
        QTest::newRow("semicolon") << u"postgresql://h/x?options=a;b"_s << u"invalid"_s;
        QTest::newRow("empty") << u" "_s << u"invalid"_s;
    }
    void targets() {
        QFETCH(QString, target);
        QFETCH(QString, parsed);
        using Kind = Platform::DatabaseTarget::Kind;
        const Platform::DatabaseTarget t = Platform::ParseDatabaseTarget(target);
        const QString kind = t.kind == Kind::SQLite ? u"sqlite"_s : u"postgresql"_s;
        QCOMPARE(t.kind == Kind::Invalid && !t.error.isEmpty()
                     ? u"invalid"_s
                     : QStringList({kind, t.path, t.host, QString::number(t.port), t.database,
                                    t.user, t.password, t.options.join(u' ')})
                           .join(u'|'),
                 parsed);
    }

    // The stored job is jsmith's "Plan.dwg" (or the document given with "|").
    void duplicates_data() {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("incoming");
        QTest::addColumn<QString>("change"); // what else differs: "what:value", or "time"
        QTest::addColumn<bool>("same");
        struct Row {
            const char* name;
            int stored, incoming;
            const char* change;
            bool same;
        };
        const Row rows[] = {
            {"same job", 42, 42, "", true},
            {"high word against low", 3 * 65536 + 5, 3, "", true},
            {"low against high word", 3, 3 * 65536 + 5, "", true},
            {"65535 stays", 65535, 65535, "", true},
            {"65536 is 1", 1, 65536, "", true},
            {"65535 is not 65536", 65535, 65536, "", false},
            {"65535 is not a stored 0", 0, 65535, "", false},
            {"low word ignored only above 65535", 5, 3 * 65536 + 5, "", false},
            {"job number 0", 0, 0, "", false},
            {"other second", 42, 42, "time", false},
            {"other document", 42, 42, "document:Plan2.dwg", false},
            {"other user", 42, 42, "user:jsmith2", false},
            {"user in capitals", 42, 42, "user:JSMITH", true},
            {"document in other case", 42, 42, "document:pLAN.DWG", true},
            {"letters beyond ASCII", 42, 42, "document:ÅRSBERICHT ZÜRICH.PDF|Årsbericht Zürich.pdf",
             true},
            {"other letter beyond ASCII", 42, 42, "document:Zurich.pdf|Zürich.pdf", false},
        };
        for (const char* backend : {"sqlite", "postgresql"})
            for (const Row& r : rows)
                QTest::newRow((QByteArray(backend) + ": " + r.name).constData())
                    << QString::fromLatin1(backend) << r.stored << r.incoming
                    << QString::fromUtf8(r.change) << r.same;
    }
    void duplicates() {
        QFETCH(QString, backend);
        QFETCH(int, stored);
        QFETCH(int, incoming);
        QFETCH(QString, change);
        QFETCH(bool, same);
        NEED(backend);
        Sandbox box;
        const QString target = NewDatabase(backend, box);
        Store store(target);
        const QString what = change.section(u':', 0, 0), value = change.section(u':', 1);
        gEnv.m_sMachineName = u"OTHERPC"_s;
        QCOMPARE(
            store.Save(Job(
                value.section(u'|', 1).isEmpty() ? u"Plan.dwg"_s : value.section(u'|', 1), stored)),
            1);
        gEnv.m_sMachineName = u"LOGHOST"_s;
        CPrintJobInfo second =
            Job(what == u"document"_s ? value.section(u'|', 0, 0) : u"Plan.dwg"_s, incoming);
        if (what == u"time"_s) second.SubmitDT = CDate(second.SubmitDT.Days() + 1.0 / 86400);
        if (what == u"user"_s) second.UserName = value;
        QString logMachine = u"none"_s;
        QCOMPARE(second.ExistsInDatabase(store.master.get(), logMachine), same);
        QCOMPARE(logMachine, same ? u"OTHERPC"_s : u"none"_s);
        QCOMPARE(store.Save(second), same ? 2 : 1);
        QCOMPARE(SqlProbe(target).Rows(u"SELECT LogMachine FROM Master ORDER BY RecordID"_s),
                 same ? u"OTHERPC"_s : u"OTHERPC\nLOGHOST"_s);
    }

    void store_data() { BackendRows(); }
    void store() {
        QFETCH(QString, backend);
        NEED(backend);
        Sandbox box;
        const QString target = NewDatabase(backend, box);
        Online(box);
        SqlProbe probe(target);
        // A value that cannot be stored: too long for the server, refused by a trigger on the file.
        const QString bad(256, u'x');
        QVERIFY(probe.IsPostgres() ||
                probe.Exec(u"CREATE TRIGGER boom BEFORE INSERT ON Detail WHEN "
                           "length(NEW.ValueText) > 255 BEGIN SELECT RAISE(ABORT, 'boom'); END"_s));
        Store store(target);
        const QString before = QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
        QString printData = box.Write(u"u/JOB1.prn"_s, "print data");
        CPrintJobInfo job =
            Job(u"Plan.dwg"_s, 42,
                {u"Amount|12.50"_s, u"Client|Zürich \"North\" 'Ltd'"_s, u"Empty|"_s});
        QCOMPARE(job.Save(store.db.get(), store.master.get(), store.detail.get(), {}, printData),
                 1);
        QCOMPARE(printData, box.Path(u"share/data/1.prn"_s));
        QCOMPARE(store.Save(Job(u"Second.pdf"_s), box.Path(u"u/JOB2.prn"_s)), 1);
        // A job's rows are stored together or not at all, and the connection goes on.
        const QString kept = box.Write(u"u/JOB3.prn"_s, "data");
        QCOMPARE(store.Save(Job(u"Bad.pdf"_s, 42, {u"a|1"_s, u"b|"_s + bad, u"c|3"_s}), kept), 0);
        QCOMPARE(store.Save(Job(u"Other.pdf"_s)), 1);
        const QString after = QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
        QCOMPARE(probe.Rows(kSelectMaster + u" WHERE RecordID < 3 ORDER BY RecordID"_s),
                 SampleRow(1) + u'\n' + SampleRow(2).replace(u"Plan.dwg"_s, u"Second.pdf"_s));
        QCOMPARE(probe.Rows(u"SELECT DocumentName FROM Master WHERE RecordID > 2"_s),
                 u"Other.pdf"_s);
        QCOMPARE(probe.Rows(kSelectDetail),
                 u"1|Amount|12.50|12.5\n1|Client|Zürich \"North\" 'Ltd'|1.79769313486231e+308\n"
                 "1|Empty||1.79769313486231e+308"_s);
        for (const QString& t : probe.Rows(u"SELECT RecordDT FROM Master"_s).split(u'\n'))
            QVERIFY2(t >= before && t <= after, qPrintable(t));
        // Only the stored job's print data went to the data folder, under its record number.
        QCOMPARE(Files(box.Path(u"u"_s)) + Files(gEnv.m_sDataPath),
                 QStringList({u"JOB3.prn"_s, u"1.prn"_s}));
        QCOMPARE(box.Read(u"share/data/1.prn"_s), QByteArray("print data"));
    }

    // A portrait tabloid sheet is charged as two letter sheets.
    void tabloid_data() {
        QTest::addColumn<bool>("option");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("converted");
        QTest::newRow("11 by 17") << true << 11.0 << 17.0 << true;
        QTest::newRow("option off") << false << 11.0 << 17.0 << false;
        QTest::newRow("17 by 11") << true << 17.0 << 11.0 << false;
        QTest::newRow("width 10") << true << 10.0 << 17.0 << false;
        QTest::newRow("width just above 10") << true << 10.01 << 17.0 << true;
        QTest::newRow("width 12") << true << 12.0 << 17.0 << false;
        QTest::newRow("width just below 12") << true << 11.99 << 17.0 << true;
        QTest::newRow("height 16") << true << 11.0 << 16.0 << false;
        QTest::newRow("height just above 16") << true << 11.0 << 16.01 << true;
        QTest::newRow("height 18") << true << 11.0 << 18.0 << false;
        QTest::newRow("height just below 18") << true << 11.0 << 17.99 << true;
    }
    void tabloid() {
        QFETCH(bool, option);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(bool, converted);
        Sandbox box;
        const QString target = NewDatabase(u"sqlite"_s, box);
        gEnv.m_bConvert11x17 = option;
        Store store(target);
        CPrintJobInfo job = Job();
        job.PaperWidth = width;
        job.PaperHeight = height;
        QString none;
        QCOMPARE(job.Save(store.db.get(), store.master.get(), store.detail.get(), {}, none), 1);
        // Paper, width, height, pages per copy, copies, total pages: stored and in the record.
        const QString stored = converted ? u"Converted 11x17|8.5|11|6|2|12"_s
                                         : u"Letter|%1|%2|3|2|7"_s.arg(width).arg(height);
        QCOMPARE(SqlProbe(target).Rows(u"SELECT PaperName, PaperWidth, PaperHeight, PagesPerCopy, "
                                       "NumCopies, TotalPages FROM Master"_s),
                 stored);
        QCOMPARE(u"%1|%2|%3|%4|%5|%6"_s.arg(job.PaperName)
                     .arg(job.PaperWidth)
                     .arg(job.PaperHeight)
                     .arg(job.PagesPerCopy)
                     .arg(job.NumCopies)
                     .arg(job.TotalPages),
                 stored);
    }

    void upgrade_data() { BackendRows(); }
    void upgrade() {
        QFETCH(QString, backend);
        NEED(backend);
        Sandbox box;
        Online(box);
        const QString target = NewDatabase(backend, box);
        // A database of the older layout, with one job in it.
        QCOMPARE(Store(target).Save(Job()), 1);
        const QStringList added{u"PrtDriverName"_s, u"PrinterGroup"_s, u"MediaType"_s,
                                u"Orientation"_s, u"JobSummary"_s};
        for (const QString& c : added)
            QVERIFY(SqlProbe(target).Exec(u"ALTER TABLE Master DROP COLUMN "_s + c));
        QVERIFY(SqlProbe(target).Exec(u"DROP INDEX MasterSubmitDT"_s));
        for (int pass = 0; pass < 2; ++pass) { // the second opening finds nothing to add
            Store store(target);
            QVERIFY(store.db && store.master && store.detail);
            QCOMPARE(store.db->Columns(u"Master"_s).mid(22).join(u',').toLower(),
                     added.join(u',').toLower());
        }
        // The old row gets the empty text in the new columns; a new job fills them. The old
        // job in other letter case is found, through the index the opening added.
        QCOMPARE(Store(target).Save(Job(u"PLAN.DWG"_s)), 2);
        QCOMPARE(SqlProbe(target).Rows(backend == u"sqlite"_s
                                           ? u"SELECT sql FROM sqlite_master WHERE name = "
                                             "'MasterSubmitDT'"_s
                                           : u"SELECT indexdef FROM pg_indexes WHERE indexname = "
                                             "'mastersubmitdt'"_s),
                 backend == u"sqlite"_s
                     ? u"CREATE INDEX MasterSubmitDT ON Master (SubmitDT)"_s
                     : u"CREATE INDEX mastersubmitdt ON public.master USING btree (submitdt)"_s);
        QCOMPARE(Store(target).Save(Job(u"New.pdf"_s)), 1);
        QCOMPARE(SqlProbe(target).Rows(kSelectMaster + u" ORDER BY RecordID"_s),
                 SampleRow(1).section(u'|', 0, 20) + u"|||||\n"_s +
                     SampleRow(2).replace(u"Plan.dwg"_s, u"New.pdf"_s));
    }

    void import_data() { BackendRows(); }
    void import() {
        QFETCH(QString, backend);
        NEED(backend);
        Sandbox box;
        Online(box);
        MessageRecorder messages;
        const QString db = NewDatabase(backend, box);
        WriteJob(box, u"jsmith/A"_s, u"Done.pdf"_s);
        box.Write(u"local/users/jsmith/A.prn"_s, "print data");
        WriteJob(box, u"jsmith/B"_s, u"Busy.pdf"_s);
        JobFields spooling;
        spooling.color = u"SPOOLING"_s;
        box.WriteLines(u"local/users/jsmith/B.prt"_s, spooling.Lines());
        WriteJob(box, u"jsmith/C"_s, u"Gone.pdf"_s);
        box.WriteLines(u"local/users/jsmith/C.dat"_s, {u"cancel"_s});
        box.Write(u"local/users/jsmith/C.prn"_s, "x");
        box.WriteLines(u"local/users/jsmith/D.dat"_s, {u"QorvexMaster,7,42"_s});
        box.WriteLines(u"local/users/jsmith/.dat"_s, {u"QorvexMaster,2"_s});
        WriteJob(box, u"asmith/E"_s, u"Other.pdf"_s, 7, false);
        const QString root = box.Path(u"local/users"_s); // without the final "/"
        CImportResult r = CheckLocalJobs(root, db, false);
        QCOMPARE(Counts(r), u"2,0,1,0,0,1,0"_s);
        const QStringList left{u"jsmith/.dat"_s, u"jsmith/B.dat"_s, u"jsmith/B.prt"_s,
                               u"jsmith/D.dat"_s};
        QCOMPARE(Files(root), QStringList({u"asmith/E.dat"_s, left[0], u"jsmith/A.dat"_s,
                                           u"jsmith/A.prt"_s, left[1], left[2], left[3]}));
        // The users' folders come in the file system's order: look the record numbers up.
        SqlProbe probe(db);
        const QString rows =
            probe.Rows(u"SELECT RecordID, DocumentName, PrintJobID, LogMachine FROM Master "
                       "ORDER BY DocumentName"_s);
        const QString a = rows.section(u'|', 0, 0), e = rows.section(u'\n', 1).section(u'|', 0, 0);
        QVERIFY((a == u"1"_s && e == u"2"_s) || (a == u"2"_s && e == u"1"_s));
        QCOMPARE(rows, a + u"|Done.pdf|42|LOGHOST\n"_s + e + u"|Other.pdf|7|LOGHOST"_s);
        QCOMPARE(Files(gEnv.m_sDataPath), QStringList{a + u".prn"_s});
        QCOMPARE(probe.Rows(kSelectDetail),
                 u"1|Amount|12.50|12.5\n1|Client|4711|4711\n2|Amount|12.50|12.5\n"
                 "2|Client|4711|4711"_s);
        // The next call finds the stored jobs in the database and deletes their files.
        r = CheckLocalJobs(root, db, false);
        QCOMPARE(Counts(r), u"0,2,0,0,0,1,0"_s);
        QCOMPARE(Files(root), left);
        QCOMPARE(probe.Rows(u"SELECT count(*) FROM Master"_s), u"2"_s);
        QCOMPARE(messages.Joined(), QString());
    }

    // Only a data file that is the single line "cancel" cancels its job; "cancel" inside a
    // stored job's values, or beside other lines, never deletes anything unstored.
    void cancelAnswer_data() {
        QTest::addColumn<QStringList>("data"); // the data file's lines; "@job" a stored job
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("matter");
        QTest::addColumn<QString>("result"); // Counts()
        const QStringList job{u"@job"_s};
        const QString cancelled = u"0,0,1,0,0,0,0"_s, stored = u"1,0,0,0,0,0,0"_s,
                      unreadable = u"0,0,0,0,0,1,0"_s;
        QTest::newRow("cancel") << QStringList{u"cancel"_s} << u""_s << u""_s << cancelled;
        QTest::newRow("case and blanks")
            << QStringList{u""_s, u" 	CANCEL  "_s, u""_s} << u""_s << u""_s << cancelled;
        QTest::newRow("document") << job << u"Cancellation policy.docx"_s << u"4711"_s << stored;
        QTest::newRow("matter") << job << u"Plan.dwg"_s << u"Cancel-2024-17 dispute"_s << stored;
        QTest::newRow("value is the word") << job << u"cancel"_s << u"cancel"_s << stored;
        QTest::newRow("twice") << QStringList{u"cancel"_s, u"cancel"_s} << u""_s << u""_s
                               << unreadable;
        QTest::newRow("longer word") << QStringList{u"cancelled"_s} << u""_s << u""_s << unreadable;
    }
    void cancelAnswer() {
        QFETCH(QStringList, data);
        QFETCH(QString, document);
        QFETCH(QString, matter);
        QFETCH(QString, result);
        Sandbox box;
        Online(box);
        MessageRecorder messages;
        const QString db = NewDatabase(u"sqlite"_s, box);
        QString dat = box.Path(u"local/users/jsmith/A.dat"_s);
        JobFields f;
        f.document = document.isEmpty() ? f.document : document;
        box.WriteLines(u"local/users/jsmith/A.prt"_s, f.Lines());
        box.Write(u"local/users/jsmith/A.prn"_s, "print data");
        if (data == QStringList{u"@job"_s})
            QVERIFY(Job(document, 42, {u"Matter|"_s + matter}).SaveToFile(dat));
        else
            box.WriteLines(u"local/users/jsmith/A.dat"_s, data);
        const QStringList before = Files(box.Path(u"local/users"_s));
        QCOMPARE(Counts(CheckLocalJobs(box.Path(u"local/users/"_s), db, false)), result);
        // A stored job keeps its files until the next call; its print data went on at once.
        QStringList left = before;
        if (result == u"1,0,0,0,0,0,0"_s) left.removeOne(u"jsmith/A.prn"_s);
        if (result == u"0,0,1,0,0,0,0"_s) left.clear();
        QCOMPARE(Files(box.Path(u"local/users"_s)), left);
        QCOMPARE(SqlProbe(db).Rows(u"SELECT m.DocumentName, d.ValueText FROM Master m JOIN "
                                   "Detail d ON d.RecordID = m.RecordID"_s),
                 result == u"1,0,0,0,0,0,0"_s ? document + u'|' + matter : QString());
    }

    // Print data goes next to the database under its record number and never over a file
    // there; a job whose print data cannot be placed keeps every file and is tried again.
    void printData_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("results"); // Counts() of two calls
        QTest::addColumn<QStringList>("left");    // the local files afterwards
        QTest::addColumn<QString>("placed");      // the data folder's files: name=content
        const QStringList all{u"jsmith/A.dat"_s, u"jsmith/A.prn"_s, u"jsmith/A.prt"_s};
        const QString stored = u"1,0,0,0,0,0,0"_s, again = u"0,1,0,0,0,0,0"_s,
                      kept = u"0,0,0,0,1,0,0"_s;
        QTest::newRow("placed") << u"placed"_s << QStringList{stored, again} << QStringList()
                                << u"1.prn=print data"_s;
        QTest::newRow("record number taken")
            << u"taken"_s << QStringList{kept, kept} << all << u"1.prn=older"_s;
        QTest::newRow("data folder missing, then there")
            << u"nofolder"_s << QStringList{kept, again} << QStringList() << u"1.prn=print data"_s;
        QTest::newRow("extension in capitals") << u"capitals"_s << QStringList{stored, again}
                                               << QStringList() << u"1.prn=print data"_s;
        QTest::newRow("no print data")
            << u"none"_s << QStringList{stored, again} << QStringList() << QString();
    }
    void printData() {
        QFETCH(QString, kind);
        QFETCH(QStringList, results);
        QFETCH(QStringList, left);
        QFETCH(QString, placed);
        Sandbox box;
        Online(box);
        MessageRecorder messages;
        const QString db = NewDatabase(u"sqlite"_s, box);
        WriteJob(box, u"jsmith/A"_s, u"Done.pdf"_s);
        if (kind != u"none"_s)
            box.Write(kind == u"capitals"_s ? u"local/users/jsmith/A.PRN"_s
                                            : u"local/users/jsmith/A.prn"_s,
                      "print data");
        if (kind == u"taken"_s) box.Write(u"share/data/1.prn"_s, "older");
        if (kind == u"nofolder"_s) QVERIFY(QDir(gEnv.m_sDataPath).removeRecursively());
        const QString root = box.Path(u"local/users/"_s);
        QStringList counts{Counts(CheckLocalJobs(root, db, false))};
        QDir().mkpath(gEnv.m_sDataPath);
        counts << Counts(CheckLocalJobs(root, db, false));
        QCOMPARE(counts, results);
        QCOMPARE(Files(root), left);
        QStringList data;
        for (const QString& f : Files(gEnv.m_sDataPath))
            data << f + u'=' + QString::fromUtf8(box.Read(u"share/data/"_s + f));
        QCOMPARE(data.join(u','), placed);
        QCOMPARE(SqlProbe(db).Rows(u"SELECT RecordID, DocumentName FROM Master"_s),
                 u"1|Done.pdf"_s);
        QCOMPARE(messages.Joined(), QString());
    }

    // Jobs that cannot be stored stay where they are, and nothing is created or changed.
    void notStored_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("result"); // Counts()
        QTest::addColumn<int>("waited");     // milliseconds of retries, -1 unchecked
        // The first job's failure ends the call: the second is not tried.
        const QString failed = u"0,0,0,0,0,0,1"_s;
        QTest::newRow("no database named") << u"empty"_s << failed << 0;
        QTest::newRow("no such file") << u"missing"_s << failed << 2000;
        QTest::newRow("not a database") << u"junk"_s << failed << 2000;
        QTest::newRow("server down") << u"down"_s << failed << 2000;
        QTest::newRow("login refused") << u"login"_s << failed << 2000;
        QTest::newRow("sqlite without tables") << u"sqlite-tables"_s << failed << 5000;
        QTest::newRow("postgresql without tables") << u"postgresql-tables"_s << failed << 5000;
        QTest::newRow("read-only database") << u"readonly"_s << failed << -1;
        QTest::newRow("no right to insert") << u"reader"_s << failed << -1;
        QTest::newRow("offline") << u"offline"_s << u"0,0,0,0,2,0,0"_s << 0;
        QTest::newRow("no root folder") << u"noroot"_s << u"0,0,0,0,0,0,0"_s << 0;
    }
    void notStored() {
        QFETCH(QString, kind);
        QFETCH(QString, result);
        QFETCH(int, waited);
        NEED(QString(kind == u"down"_s || kind == u"login"_s || kind == u"reader"_s ||
                             kind.startsWith(u"postgresql"_s)
                         ? u"postgresql"_s
                         : u"sqlite"_s));
        Sandbox box;
        Online(box);
        MessageRecorder messages;
        QString db = box.Path(u"db/jobs.db"_s);
        const QByteArray junk = "This is a text file, not a database.\n";
        if (kind == u"junk"_s) box.Write(u"db/jobs.db"_s, junk);
        if (kind == u"down"_s) db = m_server.DownUri();
        if (kind == u"login"_s) db = m_server.Uri(u"postgres"_s, u"nobody_here"_s);
        if (kind.endsWith(u"-tables"_s)) db = NewDatabase(kind.section(u'-', 0, 0), box, false);
        if (kind == u"readonly"_s) {
            db = NewDatabase(u"sqlite"_s, box);
            QVERIFY(::chmod(QFile::encodeName(db).constData(), 0444) == 0);
            QVERIFY(::chmod(QFile::encodeName(box.Path(u"db"_s)).constData(), 0555) == 0);
            QVERIFY(::chmod(QFile::encodeName(box.Path()).constData(), 0755) == 0);
        }
        if (kind == u"reader"_s) {
            NewDatabase(u"postgresql"_s, box);
            m_server.Sql(u"jobs"_s, {u"DROP ROLE IF EXISTS reader"_s, u"CREATE ROLE reader LOGIN"_s,
                                     u"GRANT SELECT ON Master, Detail TO reader"_s});
            db = m_server.Uri(u"jobs"_s, u"reader"_s);
        }
        gEnv.m_bOffline = kind == u"offline"_s;
        if (kind == u"empty"_s || kind == u"offline"_s) db.clear();
        WriteJob(box, u"jsmith/A"_s, u"One.pdf"_s);
        WriteJob(box, u"jsmith/B"_s, u"Two.pdf"_s);
        const QStringList before = Files(box.Path(u"local/users"_s));
        const QString root = box.Path(kind == u"noroot"_s ? u"nowhere/"_s : u"local/users/"_s);
        if (::geteuid() == 0 && kind == u"readonly"_s) ::setfsuid(65534); // as any user but root
        const CImportResult r = CheckLocalJobs(root, db, false);
        ::setfsuid(::geteuid());
        QCOMPARE(Counts(r), result);
        QCOMPARE(r.error.isEmpty(), r.failed == 0);
        QCOMPARE(r.ended, r.failed > 0);
        if (waited >= 0) QCOMPARE(m_clock.Paused(), qint64(waited));
        const QString location = u"Unable to get the location of the database.|You might need "
                                 "to repair your installation.#"_s;
        QCOMPARE(messages.Joined(), r.failed == 0        ? QString()
                                    : kind == u"empty"_s ? location + kUnable
                                                         : kUnable);
        for (const auto& m : messages.Messages())
            QVERIFY(m.icon == Platform::MsgIcon::Critical && m.title == gEnv.m_sTitle);
        ::chmod(QFile::encodeName(box.Path(u"db"_s)).constData(), 0755);
        QCOMPARE(Files(box.Path(u"local/users"_s)), before);
        if (kind == u"missing"_s) QVERIFY(!QFile::exists(db));
        if (kind == u"junk"_s) QCOMPARE(box.Read(u"db/jobs.db"_s), junk);
        if (kind == u"readonly"_s)
            QCOMPARE(SqlProbe(db).Rows(u"SELECT count(*) FROM Master"_s), u"0"_s);
    }

    // 2,000 jobs against a database that fails as a whole: the first failure ends the call,
    // within seconds (a job each against a locked file or a server gone would take hours).
    void deadDatabase_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("result"); // Counts()
        QTest::newRow("server stopped after 100 jobs") << u"stopped"_s << u"100,0,0,0,0,0,1"_s;
        QTest::newRow("sqlite locked by another writer") << u"locked"_s << u"0,0,0,0,0,0,1"_s;
        QTest::newRow("read-only sqlite") << u"readonly"_s << u"0,0,0,0,0,0,1"_s;
    }
    void deadDatabase() {
        QFETCH(QString, kind);
        QFETCH(QString, result);
        Sandbox box;
        Online(box);
        MessageRecorder messages;
        PostgresServer doomed; // its own server, stopped by the test
        QString db;
        if (kind == u"stopped"_s) {
            NEED(u"postgresql"_s);
            QString why;
            bool missing = false;
            QVERIFY2(doomed.Start(&why, &missing), qPrintable(why));
            db = doomed.NewDatabase(u"jobs"_s);
            QString message;
            QCOMPARE(CreateJobDatabase(db, &message), Platform::CreateResult::Created);
        } else {
            db = NewDatabase(u"sqlite"_s, box);
        }
        // The jobs, written without a sync each.
        QString dat = box.Path(u"one.dat"_s);
        QVERIFY(Job(u"Doc.pdf"_s, 42, {u"Client|4711"_s}).SaveToFile(dat));
        const QByteArray data = box.Read(u"one.dat"_s);
        JobFields f;
        for (int i = 0; i < 2000; ++i) {
            const QString base = u"local/users/jsmith/J%1."_s.arg(i, 4, 10, QLatin1Char('0'));
            const QByteArray doc = "Doc" + QByteArray::number(i) + ".pdf";
            box.Write(base + u"dat"_s, QByteArray(data).replace("Doc.pdf", doc));
            f.document = QString::fromLatin1(doc);
            box.WriteLines(base + u"prt"_s, f.Lines());
        }
        const QStringList before = Files(box.Path(u"local/users"_s));
        SqlProbe holder(db);
        if (kind == u"locked"_s) QVERIFY(holder.Exec(u"BEGIN IMMEDIATE"_s));
        if (kind == u"readonly"_s)
            for (const auto& [path, mode] : {std::pair{db, 0444}, std::pair{box.Path(), 0755}})
                QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
        int asked = 0;
        const auto stop = [&] {
            if (++asked == 100 && kind == u"stopped"_s) doomed.Stop();
            return false;
        };
        std::optional<AsNobody> nobody; // root would write a read-only file
        if (kind == u"readonly"_s) nobody.emplace();
        QElapsedTimer clock;
        clock.start();
        const CImportResult r = CheckLocalJobs(box.Path(u"local/users/"_s), db, false, stop);
        const qint64 elapsed = clock.elapsed();
        qInfo("%s: %lld ms", qPrintable(kind), elapsed);
        QCOMPARE(Counts(r), result);
        QVERIFY(r.ended && !r.interrupted && !r.error.isEmpty());
        QCOMPARE(messages.Joined(), kUnable);
        QCOMPARE(Files(box.Path(u"local/users"_s)), before);
        QVERIFY2(elapsed < 15000, qPrintable(QString::number(elapsed)));
    }

    // Asked to stop, the call ends after the job it is at, every later file kept; the next
    // call goes on from there.
    void interrupted() {
        Sandbox box;
        Online(box);
        const QString db = NewDatabase(u"sqlite"_s, box);
        for (const char* base : {"jsmith/A", "jsmith/B", "jsmith/C"})
            WriteJob(box, QLatin1String(base), QLatin1String(base).mid(7) + u".pdf"_s);
        const QString root = box.Path(u"local/users/"_s);
        int asked = 0;
        CImportResult r = CheckLocalJobs(root, db, false, [&] { return ++asked == 2; });
        QCOMPARE(QList<int>({r.stored, asked, r.ended, r.interrupted}), QList<int>({2, 2, 1, 1}));
        r = CheckLocalJobs(root, db, false, [] { return false; });
        QCOMPARE(QList<int>({r.duplicates, r.stored, r.ended}), QList<int>({2, 1, 0}));
        QCOMPARE(SqlProbe(db).Rows(u"SELECT DocumentName FROM Master ORDER BY 1"_s),
                 u"A.pdf\nB.pdf\nC.pdf"_s);
    }

    void logDatFilesOnly_data() {
        QTest::addColumn<bool>("dataHost");
        QTest::addColumn<bool>("present");  // the target already has a file of that name
        QTest::addColumn<bool>("prnThere"); // ... or of the print data's name
        QTest::newRow("to the data folder") << false << false << false;
        QTest::newRow("data host to the configuration share") << true << false << false;
        QTest::newRow("already there") << false << true << false;
        QTest::newRow("print data already there") << true << false << true;
    }
    void logDatFilesOnly() {
        QFETCH(bool, dataHost);
        QFETCH(bool, present);
        QFETCH(bool, prnThere);
        Sandbox box;
        Online(box);
        gEnv.m_bLogDatFilesOnly = true;
        gEnv.m_bDataHost = dataHost;
        MessageRecorder messages;
        WriteJob(box, u"jsmith/A"_s, u"Done.pdf"_s);
        box.Write(u"local/users/jsmith/A.prn"_s, "print data");
        const QString target = dataHost ? u"share/users/jsmith/"_s : u"share/data/"_s;
        QDir().mkpath(box.Path(target));
        if (present) box.Write(target + u"A.dat"_s, "older");
        if (prnThere) box.Write(target + u"A.prn"_s, "older");
        const QStringList before = Files(box.Path(u"local/users"_s));
        const CImportResult r = CheckLocalJobs(box.Path(u"local/users/"_s), QString(), false);
        QCOMPARE(messages.Joined(), QString());
        const bool stays = present || prnThere;
        QCOMPARE(r.kept, int(stays));
        QCOMPARE(r.copied, int(!stays));
        QCOMPARE(Files(box.Path(u"local/users"_s)), stays ? before : QStringList());
        QCOMPARE(Files(box.Path(target)), present    ? QStringList{u"A.dat"_s}
                                          : prnThere ? QStringList{u"A.prn"_s}
                                          : dataHost ? QStringList({u"A.dat"_s, u"A.prn"_s})
                                                     : QStringList({u"A.dat"_s}));
        if (prnThere) QCOMPARE(box.Read(target + u"A.prn"_s), QByteArray("older"));
        // The copy is the job as read back, its values under their own names.
        const QByteArray text = box.Read(target + u"A.dat"_s);
        if (prnThere) return;
        QVERIFY2(present ? text == "older"
                         : text.startsWith("QorvexMaster,2,42,\"Plotter A0\",\"HOSTA\",\"jsmith\","
                                           "\"Done.pdf\",") &&
                               text.endsWith("QorvexDetail,2,\"Client\",\"4711\"\r\n"
                                             "QorvexDetail,2,\"Amount\",\"12.50\"\r\n"),
                 text.constData());
    }

    void programModes_data() {
        QTest::addColumn<QStringList>("args"); // "@db" the sandbox file, "@pg" a server database
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output"); // start of standard output, or of standard error
        const QString create = u"--create-database"_s;
        QTest::newRow("new file") << QStringList{create, u"@db"_s} << 0
                                  << u"Created the tables Master and Detail in "_s;
        QTest::newRow("server") << QStringList{create, u"@pg"_s} << 0
                                << u"Created the tables Master and Detail in postgresql://"_s;
        QTest::newRow("no such folder") << QStringList{create, u"@db/missing/jobs.db"_s} << 1
                                        << u"Cannot create the job database in "_s;
        QTest::newRow("server down") << QStringList{create, u"@down"_s} << 1
                                     << u"Cannot create the job database in postgresql://"_s;
        QTest::newRow("other scheme") << QStringList{create, u"mysql://h/x"_s} << 2
                                      << u"qorvlog: \"mysql://\" databases are not supported"_s;
        QTest::newRow("no target") << QStringList{create} << 2 << u"usage:"_s;
        QTest::newRow("empty target")
            << QStringList{create, u""_s} << 2 << u"qorvlog: no database is named"_s;
        QTest::newRow("import without root") << QStringList{u"--import"_s} << 2 << u"usage:"_s;
        QTest::newRow("import, too many")
            << QStringList{u"--import"_s, u"a"_s, u"b"_s, u"c"_s} << 2 << u"usage:"_s;
    }
    void programModes() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, output);
        const bool pg = args.value(1) == u"@pg"_s || args.value(1) == u"@down"_s;
        NEED(QString(pg ? u"postgresql"_s : u"sqlite"_s));
        Sandbox box;
        for (QString& a : args) {
            if (a.startsWith(u"@db"_s)) a = box.Path(u"jobs.db"_s) + a.mid(3);
            if (a == u"@pg"_s) a = m_server.NewDatabase(u"jobs"_s);
            if (a == u"@down"_s) a = m_server.DownUri();
        }
        ProgramResult r = RunProgram(args);
        QCOMPARE(r.status, status);
        QVERIFY2((status == 0 ? r.out : r.err).startsWith(output), qPrintable(r.out + r.err));
        if (status != 0) return;
        // The tables are there and empty; a second run leaves them alone.
        QCOMPARE(SqlProbe(args[1]).Rows(u"SELECT count(*) FROM Master, Detail"_s), u"0"_s);
        r = RunProgram(args);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(u"already has a table Master; nothing was changed."_s),
                 qPrintable(r.err));
        if (!pg) QCOMPARE(SqlProbe(args[1]).Rows(u"PRAGMA journal_mode"_s), u"wal"_s);
    }

    void importMode() {
        Sandbox box;
        const QString db = box.Path(u"share/jobs.db"_s);
        LayOutInstallation(box,
                           IniEdit(TestData(u"config_v2.ini"_s), u"GENERAL"_s, u"DataFile"_s, db));
        QCOMPARE(RunProgram({u"--create-database"_s, db}).status, 0);
        const QString root = box.Path(u"local/users/"_s);
        WriteJob(box, u"jsmith/A"_s, u"One.pdf"_s);
        WriteJob(box, u"jsmith/B"_s, u"Two.pdf"_s);
        const QString counts = u"%1 stored, %2 already stored, 0 cancelled, 0 copied, 0 left in "
                               "place, %3 unreadable, %4 not stored\n"_s;
        ProgramResult r = RunProgram({u"--import"_s, root});
        QCOMPARE(QStringList({QString::number(r.status), r.out, r.err}),
                 QStringList({u"0"_s, counts.arg(2).arg(0).arg(0).arg(0), QString()}));
        r = RunProgram({u"--import"_s, root});
        QCOMPARE(QStringList({QString::number(r.status), r.out}),
                 QStringList({u"0"_s, counts.arg(0).arg(2).arg(0).arg(0)}));
        QCOMPARE(Files(root), QStringList());
        QCOMPARE(SqlProbe(db).Rows(u"SELECT count(*) FROM Master"_s), u"2"_s);
        // A database that cannot be used: every job is reported, the run fails, files stay.
        WriteJob(box, u"jsmith/C"_s, u"Three.pdf"_s);
        const QString junk = box.Write(u"junk.db"_s, "junk");
        r = RunProgram({u"--import"_s, root, junk});
        QCOMPARE(QStringList({QString::number(r.status), r.out}),
                 QStringList({u"1"_s, counts.arg(0).arg(0).arg(0).arg(1)}));
        QVERIFY2(r.err.startsWith(kUnable + u"\nqorvlog: job database: "_s), qPrintable(r.err));
        QCOMPARE(Files(root), QStringList({u"jsmith/C.dat"_s, u"jsmith/C.prt"_s}));
        // With QORVLOG_MESSAGES the message goes there instead.
        QProcessEnvironment env;
        env.insert(u"QORVLOG_MESSAGES"_s, box.Path(u"messages.txt"_s));
        r = RunProgram({u"--import"_s, root, junk}, env);
        QCOMPARE(r.status, 1);
        QCOMPARE(box.Read(u"messages.txt"_s), (kUnable + u'\n').toUtf8());
        QVERIFY(!r.err.contains(kUnable));
        // An unreadable data file fails the run but not the other jobs.
        box.WriteLines(u"local/users/jsmith/D.dat"_s, {u"QorvexMaster,9"_s});
        r = RunProgram({u"--import"_s, root});
        QCOMPARE(QStringList({QString::number(r.status), r.out}),
                 QStringList({u"1"_s, counts.arg(1).arg(0).arg(1).arg(0)}));
    }

    void twoImportersOnePostgres() {
        NEED(u"postgresql"_s);
        Sandbox box;
        // Two machines, each its own installation (registry, shared folder, local folder),
        // holding the same 200 jobs; half of them without a job file.
        const QString db = m_server.NewDatabase(u"shared"_s);
        QString message;
        QCOMPARE(CreateJobDatabase(db, &message), Platform::CreateResult::Created);
        QList<QProcessEnvironment> machines;
        for (int m = 1; m <= 2; ++m) {
            const QString share = u"share%1"_s.arg(m);
            const QString cfg = box.Write(share + u"/Config.ini"_s,
                                          IniEdit(TestData(u"config_v2.ini"_s), u"GENERAL"_s,
                                                  u"DataPath"_s, box.Path(share + u"/data"_s)));
            QDir().mkpath(box.Path(share + u"/data/users/"_s) + Platform::LoginName());
            box.WriteLines(share + u"/registry.ini"_s,
                           {u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora Group\\Kestova Sentrel\\4]"_s,
                            u"ConfigFile = "_s + cfg});
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"QORVLOG_REGISTRY"_s, box.Path(share + u"/registry.ini"_s));
            env.insert(u"XDG_DATA_HOME"_s, box.Path(share + u"/local"_s));
            machines << env;
            for (int i = 0; i < 200; ++i)
                WriteJob(box, u"m%1/jsmith/J%2"_s.arg(m).arg(i, 3, 10, QLatin1Char('0')),
                         u"Doc%1.pdf"_s.arg(i), 1000 + i, i % 2 == 0);
        }
        for (int pass = 0; pass < 2; ++pass) {
            std::unique_ptr<QProcess> runs[2];
            for (int m = 0; m < 2; ++m) {
                runs[m] = std::make_unique<QProcess>();
                runs[m]->setProcessEnvironment(machines[m]);
                runs[m]->start(QStringLiteral(QORVLOG_BIN),
                               {u"--import"_s, box.Path(u"local/users/m%1/"_s.arg(m + 1)), db});
            }
            int stored = 0, already = 0;
            for (auto& p : runs) {
                QVERIFY(p->waitForFinished(240000));
                const QString out = QString::fromUtf8(p->readAllStandardOutput());
                QVERIFY2(p->exitCode() == 0,
                         qPrintable(out + QString::fromUtf8(p->readAllStandardError())));
                stored += out.section(u" stored"_s, 0, 0).toInt();
                already += out.section(u", "_s, 1, 1).section(u' ', 0, 0).toInt();
            }
            // Each job is stored once; its copy on the other machine goes as already stored.
            QCOMPARE(QList<int>({stored, already}), QList<int>({pass == 0 ? 200 : 0, 200}));
        }
        QCOMPARE(SqlProbe(db).Rows(u"SELECT count(*), count(DISTINCT DocumentName) FROM Master"_s),
                 u"200|200"_s);
        QCOMPARE(SqlProbe(db).Rows(u"SELECT count(*) FROM Detail"_s), u"400"_s);
        QCOMPARE(Files(box.Path(u"local/users"_s)), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestJobDatabase)
#include "tst_jobdatabase.moc"
