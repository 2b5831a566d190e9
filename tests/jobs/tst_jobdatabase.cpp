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
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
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
const QString kStored = u"1,0,0,0,0,0,0"_s;

// The stored row of Job() under this record number.
QString SampleRow(int id) {
    return QString::number(id) +
           u"|LOGHOST|Linux 6.1|42|Plotter A0|HOSTA|jsmith|Plan.dwg|2004-03-05 14:07:09|"
           "\\\\SRV\\Plotter|123456|3|1|2|Letter|8.5|11|7|C:\\Clients\\4711 Acme\\Plan.doc|Color|"
           "0|HP DesignJet||Bond|Portrait|summary"_s;
}
// The sample job with category values "name|text".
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
// The files below folder, their relative paths only.
QStringList Names(const QString& folder) {
    QStringList names = Listing(folder).split(u'\n', Qt::SkipEmptyParts);
    for (QString& n : names) n = n.section(u" = "_s, 0, 0);
    return names;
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
    QStringList n;
    for (int v : {r.stored, r.duplicates, r.cancelled, r.copied, r.kept, r.unreadable, r.failed})
        n << QString::number(v);
    return n.join(u',');
}
// A value that cannot be stored, category "b": refused by a constraint, or a trigger on the
// file.
bool RefuseCategoryB(SqlProbe& probe) {
    return probe.Exec(probe.IsPostgres()
                          ? u"ALTER TABLE Detail ADD CONSTRAINT boom CHECK (Category <> 'b')"_s
                          : u"CREATE TRIGGER boom BEFORE INSERT ON Detail WHEN NEW.Category = 'b' "
                            "BEGIN SELECT RAISE(ABORT, 'boom'); END"_s);
}
struct JobStore {
    std::unique_ptr<Platform::JobDatabase> db;
    std::unique_ptr<CJobTable> master, detail;
    explicit JobStore(const QString& target) : db(OpenJobDatabase(target)) {
        if (!db) return;
        master = OpenTableRetry(*db, u"Master"_s);
        detail = OpenTableRetry(*db, u"Detail"_s);
    }
    int Save(CPrintJobInfo& job, QString printData = {}) {
        return job.Save(db.get(), master.get(), detail.get(), {}, printData);
    }
    int Save(CPrintJobInfo&& job, QString printData = {}) { return Save(job, printData); }
};
} // namespace

class TestJobDatabase : public QObject {
    Q_OBJECT
    TestDatabases m_dbs;
    FakeClock m_clock; // no failing open waits for real seconds
    std::unique_ptr<Sandbox> m_box;
    std::unique_ptr<MessageRecorder> m_messages;

    const Sandbox& box() const { return *m_box; }
    QString New(const QString& backend, bool tables = true) {
        return m_dbs.New(backend, m_box->Path(u"db/jobs.db"_s), u"jobs"_s, tables);
    }

private Q_SLOTS:
    void initTestCase() { m_dbs.Start(); }
    // A machine that is online, with its local and shared folders in the sandbox.
    void init() {
        ResetEnvironment();
        m_clock.Reset();
        m_box = std::make_unique<Sandbox>();
        m_messages = std::make_unique<MessageRecorder>();
        gEnv.m_sLocalUserPath = m_box->Path(u"local/"_s);
        gEnv.m_sDataPath = m_box->Path(u"share/data/"_s);
        gEnv.m_sConfigPath = m_box->Path(u"share/"_s);
        gEnv.m_sUserName = u"jsmith"_s;
        gEnv.m_sMachineName = u"LOGHOST"_s;
        gEnv.m_sOSVersion = u"Linux 6.1"_s;
        QDir().mkpath(gEnv.m_sDataPath);
    }
    void cleanup() {
        m_messages.reset();
        m_box.reset();
    }

    // parsed: kind|path|host|port|database|user|password|options, or the error.
    void targets_data() {
        Table(
            "target parsed",
            {"absolute path¦/srv/q/jobs.db¦sqlite|/srv/q/jobs.db||-1||||",
             "relative path¦jobs.db¦sqlite|jobs.db||-1||||",
             "path with a colon¦data:/j.db¦sqlite|data:/j.db||-1||||",
             "full uri¦postgresql://alice:s%40cret@db.example:5433/acct?sslmode=require¦"
             "postgresql||db.example|5433|acct|alice|s@cret|sslmode='require' connect_timeout='2'",
             "short scheme, socket host¦postgres://%2Frun%2Fsockets/acct¦"
             "postgresql||/run/sockets|-1|acct|||connect_timeout='2'",
             "parameters¦postgresql:///acct?host=/run/sockets&port=6000&user=bob&connect_timeout=7"
             "¦postgresql||/run/sockets|6000|acct|bob||connect_timeout='7'",
             "ipv6¦postgresql://[::1]:5432/x¦postgresql||::1|5432|x|||connect_timeout='2'",
             "several hosts¦postgresql://h1:1,h2/x¦"
             "postgresql|||-1|x|||host='h1,h2' port='1,' connect_timeout='2'",
             "quote in a value¦postgresql://h/x?application_name=it's¦"
             "postgresql||h|-1|x|||application_name='it\\'s' connect_timeout='2'",
             "other scheme¦mysql://h/x¦\"mysql://\" databases are not supported; use a file "
             "path or a postgresql:// address",
             "bad port¦postgresql://h:99999/x¦the port \"99999\" is not a port number",
             "parameter without value¦postgresql://h/x?sslmode¦the parameter \"sslmode\" has no "
             "value",
             "semicolon¦postgresql://h/x?options=a;b¦the parameter options holds a \";\", which "
             "cannot be passed on",
             "empty¦ ¦no database is named"});
    }
    void targets() {
        QFETCH(QString, target);
        using Kind = Platform::DatabaseTarget::Kind;
        const Platform::DatabaseTarget t = Platform::ParseDatabaseTarget(target);
        const QString kind = t.kind == Kind::SQLite ? u"sqlite"_s : u"postgresql"_s;
        QTEST(t.kind == Kind::Invalid
                  ? t.error
                  : QStringList({kind, t.path, t.host, QString::number(t.port), t.database, t.user,
                                 t.password, t.options.join(u' ')})
                        .join(u'|'),
              "parsed");
    }

    // The stored job is jsmith's "Plan.dwg" (or the document after "|"); change is what else
    // the incoming job changes ("what:value", or "time"); same is "1" for a duplicate.
    void duplicates_data() {
        BackendTable("stored incoming change same",
                     {"same job¦42¦42¦¦1", "high word against low¦196613¦3¦¦1",
                      "low against high word¦3¦196613¦¦1", "65535 stays¦65535¦65535¦¦1",
                      "65536 is 1¦1¦65536¦¦1", "65535 is not 65536¦65535¦65536¦¦",
                      "65535 is not a stored 0¦0¦65535¦¦",
                      "low word ignored only above 65535¦5¦196613¦¦", "job number 0¦0¦0¦¦",
                      "other second¦42¦42¦time¦", "other document¦42¦42¦document:Plan2.dwg¦",
                      "other user¦42¦42¦user:jsmith2¦", "user in capitals¦42¦42¦user:JSMITH¦1",
                      "document in other case¦42¦42¦document:pLAN.DWG¦1",
                      "letters beyond ASCII¦42¦42¦document:ÅRSBERICHT ZÜRICH.PDF|Årsbericht "
                      "Zürich.pdf¦1",
                      "other letter beyond ASCII¦42¦42¦document:Zurich.pdf|Zürich.pdf¦"});
    }
    void duplicates() {
        QFETCH(QString, backend);
        QFETCH(QString, stored);
        QFETCH(QString, incoming);
        QFETCH(QString, change);
        QFETCH(QString, same);
        NEED(backend);
        const QString target = New(backend);
        JobStore store(target);
        const QString what = change.section(u':', 0, 0), value = change.section(u':', 1);
        const QString first = value.section(u'|', 1);
        gEnv.m_sMachineName = u"OTHERPC"_s;
        QCOMPARE(store.Save(Job(first.isEmpty() ? u"Plan.dwg"_s : first, stored.toInt())), 1);
        gEnv.m_sMachineName = u"LOGHOST"_s;
        CPrintJobInfo second = Job(
            what == u"document"_s ? value.section(u'|', 0, 0) : u"Plan.dwg"_s, incoming.toInt());
        if (what == u"time"_s) second.SubmitDT = CDate(second.SubmitDT.Days() + 1.0 / 86400);
        if (what == u"user"_s) second.UserName = value;
        const bool dup = !same.isEmpty();
        QString logMachine = u"none"_s;
        QCOMPARE(second.ExistsInDatabase(store.master.get(), logMachine), dup);
        QCOMPARE(logMachine, dup ? u"OTHERPC"_s : u"none"_s);
        QCOMPARE(store.Save(second), dup ? 2 : 1);
        QCOMPARE(SqlProbe(target).Rows(u"SELECT LogMachine FROM Master ORDER BY RecordID"_s),
                 dup ? u"OTHERPC"_s : u"OTHERPC\nLOGHOST"_s);
    }

    void store_data() { BackendRows(); }
    void store() {
        QFETCH(QString, backend);
        NEED(backend);
        const QString target = New(backend);
        SqlProbe probe(target);
        QVERIFY(RefuseCategoryB(probe));
        JobStore store(target);
        const QString before = QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
        QString printData = box().Write(u"u/JOB1.prn"_s, "print data");
        CPrintJobInfo job =
            Job(u"Plan.dwg"_s, 42,
                {u"Amount|12.50"_s, u"Client|Zürich \"North\" 'Ltd'"_s, u"Empty|"_s});
        QCOMPARE(job.Save(store.db.get(), store.master.get(), store.detail.get(), {}, printData),
                 1);
        QCOMPARE(printData, box().Path(u"share/data/1.prn"_s));
        QCOMPARE(store.Save(Job(u"Second.pdf"_s), box().Path(u"u/JOB2.prn"_s)), 1);
        // A job's rows are stored together or not at all, and the connection goes on.
        const QString kept = box().Write(u"u/JOB3.prn"_s, "data");
        CPrintJobInfo bad = Job(u"Bad.pdf"_s, 42, {u"a|1"_s, u"b|2"_s, u"c|3"_s});
        QCOMPARE(store.Save(bad, kept), 0);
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
        QCOMPARE(Listing(box().Path(u"u"_s)) + u'\n' + Listing(gEnv.m_sDataPath),
                 u"JOB3.prn = data\n1.prn = print data"_s);
    }

    // Texts longer than their columns are kept cut, by characters (a pair of surrogates is one),
    // the same on both engines; the job is found again as it was stored.
    void longTexts_data() { BackendRows(); }
    void longTexts() {
        QFETCH(QString, backend);
        NEED(backend);
        const QString target = New(backend);
        const QString smile = u"\U0001F600"_s;
        auto text = [&](QChar c, int n) { return QString(254, c) + smile + QString(n - 255, c); };
        CPrintJobInfo job = Job(text(u'd', 300), 42, {u"Client|"_s + text(u'v', 1000)});
        job.UserName = text(u'u', 256);
        job.PrtDriverName = QString(51, u'p');
        JobStore store(target);
        QCOMPARE(store.Save(job), 1);
        QCOMPARE(store.Save(job), 2);
        SqlProbe probe(target);
        QCOMPARE(probe.Rows(kSelectMaster) + u'\n' + probe.Rows(kSelectDetail),
                 SampleRow(1)
                         .replace(u"jsmith|Plan.dwg"_s, text(u'u', 255) + u'|' + text(u'd', 255))
                         .replace(u"HP DesignJet"_s, QString(50, u'p')) +
                     u"\n1|Client|"_s + text(u'v', 255) + u"|1.79769313486231e+308"_s);
    }

    // A portrait tabloid sheet is charged as two letter sheets.
    void tabloid_data() {
        Table("option width height converted",
              {"11 by 17¦1¦11¦17¦1", "option off¦¦11¦17¦", "17 by 11¦1¦17¦11¦", "width 10¦1¦10¦17¦",
               "width just above 10¦1¦10.01¦17¦1", "width 12¦1¦12¦17¦",
               "width just below 12¦1¦11.99¦17¦1", "height 16¦1¦11¦16¦",
               "height just above 16¦1¦11¦16.01¦1", "height 18¦1¦11¦18¦",
               "height just below 18¦1¦11¦17.99¦1"});
    }
    void tabloid() {
        QFETCH(QString, option);
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, converted);
        const QString target = New(u"sqlite"_s);
        gEnv.m_bConvert11x17 = !option.isEmpty();
        CPrintJobInfo job = Job();
        job.PaperWidth = width.toDouble();
        job.PaperHeight = height.toDouble();
        QCOMPARE(JobStore(target).Save(job), 1);
        // Paper, width, height, pages per copy, copies, total pages: stored and in the record.
        const QString stored = converted.isEmpty() ? u"Letter|%1|%2|3|2|7"_s.arg(width, height)
                                                   : u"Converted 11x17|8.5|11|6|2|12"_s;
        QCOMPARE(SqlProbe(target).Rows(u"SELECT PaperName, PaperWidth, PaperHeight, PagesPerCopy, "
                                       "NumCopies, TotalPages FROM Master"_s),
                 stored);
        auto n = [](double v) { return QString::number(v); };
        QCOMPARE(QStringList({job.PaperName, n(job.PaperWidth), n(job.PaperHeight),
                              n(job.PagesPerCopy), n(job.NumCopies), n(job.TotalPages)})
                     .join(u'|'),
                 stored);
    }

    void upgrade_data() { BackendRows(); }
    void upgrade() {
        QFETCH(QString, backend);
        NEED(backend);
        const QString target = New(backend);
        // A database of the older layout, with one job in it.
        QCOMPARE(JobStore(target).Save(Job()), 1);
        const QStringList added{u"PrtDriverName"_s, u"PrinterGroup"_s, u"MediaType"_s,
                                u"Orientation"_s, u"JobSummary"_s};
        for (const QString& c : added)
            QVERIFY(SqlProbe(target).Exec(u"ALTER TABLE Master DROP COLUMN "_s + c));
        // Nor the key of the duplicate test: the stored job has none.
        QVERIFY(SqlProbe(target).Exec(u"DROP INDEX MasterSubmitKey"_s));
        QVERIFY(SqlProbe(target).Exec(u"ALTER TABLE Master DROP COLUMN UserDocKey"_s));
        for (int pass = 0; pass < 2; ++pass) { // the second opening finds nothing to add
            JobStore store(target);
            QVERIFY(store.db && store.master && store.detail);
            QCOMPARE(store.db->Columns(u"Master"_s).mid(22).join(u',').toLower(),
                     (added.join(u',') + u",UserDocKey"_s).toLower());
        }
        // The old row gets the empty text in the new columns; a new job fills them. The old
        // job in other letter case is found without a key, a new one through the index the
        // opening added.
        QCOMPARE(JobStore(target).Save(Job(u"PLAN.DWG"_s)), 2);
        const bool sqlite = backend == u"sqlite"_s;
        QCOMPARE(SqlProbe(target).Rows(
                     sqlite ? u"SELECT sql FROM sqlite_master WHERE name = 'MasterSubmitKey'"_s
                            : u"SELECT indexdef FROM pg_indexes WHERE indexname = "
                              "'mastersubmitkey'"_s),
                 sqlite ? u"CREATE INDEX MasterSubmitKey ON Master (SubmitDT, UserDocKey)"_s
                        : u"CREATE INDEX mastersubmitkey ON public.master USING btree (submitdt, "
                          "userdockey)"_s);
        QCOMPARE(JobStore(target).Save(Job(u"New.pdf"_s)), 1);
        QCOMPARE(JobStore(target).Save(Job(u"NEW.PDF"_s)), 2);
        QCOMPARE(SqlProbe(target).Rows(kSelectMaster + u" ORDER BY RecordID"_s),
                 SampleRow(1).section(u'|', 0, 20) + u"|||||\n"_s +
                     SampleRow(2).replace(u"Plan.dwg"_s, u"New.pdf"_s));
    }

    void import_data() { BackendRows(); }
    void import() {
        QFETCH(QString, backend);
        NEED(backend);
        const QString db = New(backend);
        WriteJob(box(), u"jsmith/A"_s, u"Done.pdf"_s);
        box().Write(u"local/users/jsmith/A.prn"_s, "print data");
        WriteJob(box(), u"jsmith/B"_s, u"Busy.pdf"_s);
        JobFields spooling;
        spooling.color = u"SPOOLING"_s;
        box().WriteLines(u"local/users/jsmith/B.prt"_s, spooling.Lines());
        WriteJob(box(), u"jsmith/C"_s, u"Gone.pdf"_s);
        box().WriteLines(u"local/users/jsmith/C.dat"_s, {u"cancel"_s});
        box().Write(u"local/users/jsmith/C.prn"_s, "x");
        box().WriteLines(u"local/users/jsmith/D.dat"_s, {u"QorvexMaster,7,42"_s});
        box().WriteLines(u"local/users/jsmith/.dat"_s, {u"QorvexMaster,2"_s});
        WriteJob(box(), u"asmith/E"_s, u"Other.pdf"_s, 7, false);
        const QString root = box().Path(u"local/users"_s); // without the final "/"
        QCOMPARE(Counts(CheckLocalJobs(root, db, false)), u"2,0,1,0,0,1,0"_s);
        const QStringList left{u"jsmith/.dat"_s, u"jsmith/B.dat"_s, u"jsmith/B.prt"_s,
                               u"jsmith/D.dat"_s};
        QCOMPARE(Names(root), QStringList({u"asmith/E.dat"_s, left[0], u"jsmith/A.dat"_s,
                                           u"jsmith/A.prt"_s, left[1], left[2], left[3]}));
        // The users' folders come in the file system's order: look the record numbers up.
        SqlProbe probe(db);
        const QString rows =
            probe.Rows(u"SELECT RecordID, DocumentName, PrintJobID, LogMachine FROM Master "
                       "ORDER BY DocumentName"_s);
        const QString a = rows.section(u'|', 0, 0), e = rows.section(u'\n', 1).section(u'|', 0, 0);
        QVERIFY((a == u"1"_s && e == u"2"_s) || (a == u"2"_s && e == u"1"_s));
        QCOMPARE(rows, a + u"|Done.pdf|42|LOGHOST\n"_s + e + u"|Other.pdf|7|LOGHOST"_s);
        QCOMPARE(Listing(gEnv.m_sDataPath), a + u".prn = print data"_s);
        QCOMPARE(probe.Rows(kSelectDetail),
                 u"1|Amount|12.50|12.5\n1|Client|4711|4711\n2|Amount|12.50|12.5\n"
                 "2|Client|4711|4711"_s);
        // The next call finds the stored jobs in the database and deletes their files.
        QCOMPARE(Counts(CheckLocalJobs(root, db, false)), u"0,2,0,0,0,1,0"_s);
        QCOMPARE(Names(root), left);
        QCOMPARE(probe.Rows(u"SELECT count(*) FROM Master"_s), u"2"_s);
        QCOMPARE(m_messages->Joined(), QString());
    }

    // Jobs are stored a batch at a time: one that cannot be stored costs only itself, wherever
    // the listing puts it. The others of the batch are stored once, their print data placed;
    // its files stay.
    void failureWithinBatch_data() { BackendRows(); }
    void failureWithinBatch() {
        QFETCH(QString, backend);
        NEED(backend);
        const QString db = New(backend);
        SqlProbe probe(db);
        QVERIFY(RefuseCategoryB(probe));
        for (const QString& job : {u"A"_s, u"B"_s, u"C"_s}) {
            WriteJob(box(), u"jsmith/"_s + job, job + u".pdf"_s);
            box().Write(u"local/users/jsmith/"_s + job + u".prn"_s, job.toUtf8());
        }
        QString bad = box().Path(u"local/users/jsmith/B.dat"_s);
        QVERIFY(Job(u"B.pdf"_s, 42, {u"Client|4711"_s, u"b|2"_s}).SaveToFile(bad));
        const QString root = box().Path(u"local/users/"_s);
        QStringList calls{Counts(CheckLocalJobs(root, db, false))};
        calls << Counts(CheckLocalJobs(root, db, false));
        QCOMPARE(calls, QStringList({u"2,0,0,0,0,0,1"_s, u"0,2,0,0,0,0,1"_s}));
        QCOMPARE(Names(root),
                 QStringList({u"jsmith/B.dat"_s, u"jsmith/B.prn"_s, u"jsmith/B.prt"_s}));
        QCOMPARE(probe.Rows(u"SELECT m.DocumentName, d.Category FROM Master m LEFT JOIN Detail d "
                            "ON d.RecordID = m.RecordID ORDER BY 1, 2"_s) +
                     u'\n' + probe.Rows(u"SELECT count(*) FROM Detail"_s),
                 u"A.pdf|Amount\nA.pdf|Client\nC.pdf|Amount\nC.pdf|Client\n4"_s);
        QCOMPARE(Listing(gEnv.m_sDataPath),
                 probe.Rows(u"SELECT RecordID || '.prn = ' || substr(DocumentName, 1, 1) FROM "
                            "Master ORDER BY 1"_s));
        QCOMPARE(m_messages->Joined(), kUnable + u'#' + kUnable);
    }

    // A new SQLite database, its side files and the print data it keeps are its owner's alone,
    // whatever the umask.
    void privateFiles() {
        const mode_t umask = ::umask(022);
        const QString db = New(u"sqlite"_s);
        QCOMPARE(JobStore(db).Save(Job(), box().Write(u"u/JOB1.prn"_s, "print data")), 1);
        JobStore open(db); // keeps the side files
        ::umask(umask);
        QStringList modes;
        for (const QString& f : {db, db + u"-wal"_s, db + u"-shm"_s, gEnv.m_sDataPath + u"1.prn"_s})
            modes << QString::number(QFileInfo(f).permissions(), 16);
        QCOMPARE(modes.join(u' '), u"6600 6600 6600 6600"_s); // owner and user: read, write
    }

    // The README's PostgreSQL roles: the importing one stores a job but can neither change nor
    // remove one, the reporting one only reads.
    void postgresRoles() {
        NEED(u"postgresql"_s);
        const QString readme = QString::fromUtf8(TestData(u"../../README.md"_s));
        const qsizetype at = readme.indexOf(u"      CREATE ROLE qorvlog_import"_s);
        QString sql = readme.mid(at, readme.indexOf(u"\n\n"_s, at) - at);
        sql.remove(QRegularExpression(u"--[^\n]*"_s)).replace(u"accounting"_s, u"jobs"_s);
        New(u"postgresql"_s);
        QVERIFY(at > 0 && m_dbs.Server().Sql(u"jobs"_s, sql.split(u';', Qt::SkipEmptyParts)));
        const QString importer = m_dbs.Server().Uri(u"jobs"_s, u"qorvlog_import"_s);
        const QString reporter = m_dbs.Server().Uri(u"jobs"_s, u"qorvlog_report"_s);
        QCOMPARE(JobStore(importer).Save(Job()), 1);
        QCOMPARE(
            (QList<bool>{SqlProbe(importer).Exec(u"UPDATE master SET pagespercopy = 1"_s),
                         SqlProbe(importer).Exec(u"DELETE FROM detail"_s),
                         SqlProbe(reporter).Exec(u"DELETE FROM detail"_s),
                         SqlProbe(reporter).Exec(u"INSERT INTO detail (recordid) VALUES (1)"_s)}),
            (QList<bool>{false, false, false, false}));
        QCOMPARE(SqlProbe(reporter).Rows(u"SELECT count(*) FROM master"_s), u"1"_s);
    }

    // Whose word is stored: below a shared folder only facts from the monitor's job file (root's
    // or the folder keeper's) with a data file of the user they name, or the keeper's own data
    // file; in the user's own local folder only jobs in his name. Owners are uids ("-": no file);
    // refusal "@": its facts are not the monitor's.
    void importTrust_data() {
        Table("root datOwner prtOwner document user refusal",
              {"answer to the monitor's job file¦share¦61002¦0¦Plan.dwg¦jsmith¦",
               "data file for another user¦share¦61001¦0¦Plan.dwg¦jsmith¦its data file does not "
               "belong to \"jsmith\"",
               "offline title for another user¦share¦61001¦-¦Offline Job¦jsmith¦@",
               "offline title beside the job file¦share¦61002¦0¦Offline Job¦jsmith¦@",
               "job file the user wrote¦share¦61002¦61002¦Plan.dwg¦jsmith¦@",
               "the keeper's data file¦share¦0¦-¦Offline Job¦jsmith¦",
               "own offline job¦local¦61002¦-¦Offline Job¦jsmith¦",
               "offline job for another user¦local¦61002¦-¦Offline Job¦asmith¦it names "
               "\"asmith\", not the importing user"});
    }
    void importTrust() {
        QFETCH(QString, root);
        QFETCH(QString, document);
        QFETCH(QString, refusal);
        if (::geteuid() != 0) QSKIP("needs root to give files to other users");
        if (refusal == u"@"_s) refusal = u"its facts are not from a job file of the monitor"_s;
        qputenv("QORVLOG_PASSWD", box()
                                      .Write(u"passwd"_s, "alice:x:61001:61001::/:/bin/sh\n"
                                                          "jsmith:x:61002:61002::/:/bin/sh\n")
                                      .toUtf8());
        CPrintJobInfo job = Job(document);
        QFETCH(QString, user);
        job.UserName = user;
        QString dat = box().Path(root + u"/users/jsmith/A.dat"_s);
        QVERIFY(QDir().mkpath(QFileInfo(dat).path()) && QDir().mkpath(gEnv.m_sLocalUserPath));
        QVERIFY(job.SaveToFile(dat));
        const QString prt = box().WriteLines(root + u"/users/jsmith/A.prt"_s, JobFields().Lines());
        QFETCH(QString, datOwner);
        QFETCH(QString, prtOwner);
        for (const auto& [file, uid] : {std::pair{dat, datOwner}, {prt, prtOwner}})
            QVERIFY(uid == u"-"_s ? QFile::remove(file)
                                  : ::chown(file.toUtf8().constData(), uid.toUInt(), 0) == 0);
        const CImportResult r =
            CheckLocalJobs(box().Path(root + u"/users/"_s), New(u"sqlite"_s), false);
        qunsetenv("QORVLOG_PASSWD");
        QCOMPARE(u"%1 stored, %2 refused"_s.arg(r.stored).arg(r.refused),
                 refusal.isEmpty() ? u"1 stored, 0 refused"_s : u"0 stored, 1 refused"_s);
        const QString log = QString::fromUtf8(box().Read(u"local/tst_jobdatabase.txt"_s));
        QVERIFY2(log.contains(u"A.dat left in place: "_s + refusal) == !refusal.isEmpty(),
                 qPrintable(log));
    }

    // A released job's billing record (the monitor's copy in Machines/<server>/billed/) is
    // stored before its user's files, whatever he made of them; those are then found stored. A
    // copy of jsmith's, or answering "cancel", is refused and stays. counts: of two calls.
    void billedCopy_data() {
        Table("user copy counts",
              {"user cancels¦cancel¦4711¦1,0,1,0,0,0,0 0,1,0,0,0,0,0 0",
               "user removes his files¦removed¦4711¦1,0,0,0,0,0,0 0,1,0,0,0,0,0 0",
               "unchanged¦4711¦4711¦1,1,0,0,0,0,0 0,1,0,0,0,0,0 0",
               "user changes his values¦9999¦4711¦1,1,0,0,0,0,0 0,1,0,0,0,0,0 0",
               "copy not the keeper's¦removed¦jsmith¦0,0,0,0,0,0,0 0,0,0,0,0,0,0 2",
               "copy answers cancel¦removed¦cancel¦0,0,0,0,0,0,0 0,0,0,0,0,0,0 2"});
    }
    void billedCopy() {
        QFETCH(QString, user);
        QFETCH(QString, copy);
        QFETCH(QString, counts);
        if (copy == u"jsmith"_s && ::geteuid() != 0) QSKIP("needs root to give files to a user");
        for (const QString& base :
             {u"share/Machines/HOSTA/billed/A."_s, u"share/users/jsmith/A."_s}) {
            const QString make = base.contains(u"billed"_s) ? copy : user;
            QString dat =
                box().WriteLines(base + u"prt"_s, JobFields().Lines()).chopped(3) + u"dat"_s;
            QVERIFY(Job(u"Plan.dwg"_s, 42, {u"Client|"_s + (make == u"9999"_s ? make : u"4711"_s)})
                        .SaveToFile(dat));
            if (make == u"cancel"_s) box().WriteLines(base + u"dat"_s, {make});
            for (const QString& f : {dat, dat.chopped(3) + u"prt"_s})
                QVERIFY((make != u"removed"_s || QFile::remove(f)) &&
                        (make != u"jsmith"_s || ::chown(f.toUtf8().constData(), 61002, 0) == 0));
        }
        const QString db = New(u"sqlite"_s), root = box().Path(u"share/users/"_s);
        const CImportResult a = CheckLocalJobs(root, db, false),
                            b = CheckLocalJobs(root, db, false);
        QCOMPARE(u"%1 %2 %3"_s.arg(Counts(a), Counts(b)).arg(a.refused + b.refused), counts);
        const bool stored = counts.endsWith(u" 0"_s);
        QCOMPARE(Names(box().Path(u"share"_s)),
                 stored ? QStringList()
                        : QStringList({u"Machines/HOSTA/billed/A.dat"_s,
                                       u"Machines/HOSTA/billed/A.prt"_s}));
        QCOMPARE(SqlProbe(db).Rows(u"SELECT m.TotalPages, d.ValueText FROM Master m JOIN Detail d "
                                   "ON d.RecordID = m.RecordID"_s),
                 stored ? u"6|4711"_s : QString());
    }

    // Only a data file that is the single line "cancel" cancels its job; "cancel" inside a
    // stored job's values, or beside other lines, never deletes anything unstored.
    void cancelAnswer_data() {
        // data: the data file's lines joined by "#", "@job" a stored job of document and matter
        Table("data document matter result",
              {"cancel¦cancel¦¦¦0,0,1,0,0,0,0", "case and blanks¦# \t CANCEL  #¦¦¦0,0,1,0,0,0,0",
               "document¦@job¦Cancellation policy.docx¦4711¦1,0,0,0,0,0,0",
               "matter¦@job¦Plan.dwg¦Cancel-2024-17 dispute¦1,0,0,0,0,0,0",
               "value is the word¦@job¦cancel¦cancel¦1,0,0,0,0,0,0",
               "twice¦cancel#cancel¦¦¦0,0,0,0,0,1,0", "longer word¦cancelled¦¦¦0,0,0,0,0,1,0",
               "printed without release¦ Unreleased ¦¦¦0,0,0,0,0,0,0"});
    }
    void cancelAnswer() {
        QFETCH(QString, data);
        QFETCH(QString, document);
        QFETCH(QString, matter);
        QFETCH(QString, result);
        const QString db = New(u"sqlite"_s);
        JobFields f; // a job file whose title may say "cancel" too
        f.document = document.isEmpty() ? f.document : document;
        box().WriteLines(u"local/users/jsmith/A.prt"_s, f.Lines());
        box().Write(u"local/users/jsmith/A.prn"_s, "print data");
        QString dat = box().Path(u"local/users/jsmith/A.dat"_s);
        if (data == u"@job"_s)
            QVERIFY(Job(document, 42, {u"Matter|"_s + matter}).SaveToFile(dat));
        else
            box().WriteLines(u"local/users/jsmith/A.dat"_s, data.split(u'#'));
        QStringList left = Names(box().Path(u"local/users"_s));
        const CImportResult r = CheckLocalJobs(box().Path(u"local/users/"_s), db, false);
        QCOMPARE(Counts(r), result);
        QCOMPARE(r.unreleased, int(data.contains(u"nrelease"_s)));
        // A stored job keeps its files until the next call; its print data went on at once.
        if (result == kStored) left.removeOne(u"jsmith/A.prn"_s);
        if (result == u"0,0,1,0,0,0,0"_s) left.clear();
        QCOMPARE(Names(box().Path(u"local/users"_s)), left);
        QCOMPARE(SqlProbe(db).Rows(u"SELECT m.DocumentName, d.ValueText FROM Master m JOIN "
                                   "Detail d ON d.RecordID = m.RecordID"_s),
                 result == kStored ? document + u'|' + matter : QString());
    }

    // Print data goes next to the database under its record number and never over a file
    // there; a job whose print data cannot be placed keeps every file and is tried again.
    // With data files only, the job read back goes to the data folder (or a data host's
    // share), never over a file there, its print data first. setup: "prn"/"PRN" local print
    // data, "taken" 1.prn in the data folder, "nofolder" no data folder at the first call,
    // "datfiles", "datahost", and "dat"/"prnthere" a file of that name in the target.
    void placement_data() {
        Table("setup counts left placed",
              {"placed¦prn¦1,0,0,0,0,0,0 0,1,0,0,0,0,0¦¦1.prn = print data",
               "record number taken¦prn taken¦0,0,0,0,1,0,0 0,0,0,0,1,0,0¦jsmith/A.dat "
               "jsmith/A.prn jsmith/A.prt¦1.prn = older",
               "data folder missing, then there¦prn nofolder¦0,0,0,0,1,0,0 0,1,0,0,0,0,0¦¦1.prn = "
               "print data",
               "extension in capitals¦PRN¦1,0,0,0,0,0,0 0,1,0,0,0,0,0¦¦1.prn = print data",
               "no print data¦¦1,0,0,0,0,0,0 0,1,0,0,0,0,0¦¦",
               "data files to the data folder¦prn datfiles¦0,0,0,1,0,0,0 "
               "0,0,0,0,0,0,0¦¦A.dat = @",
               "data host to the configuration share¦prn datfiles datahost¦0,0,0,1,0,0,0 "
               "0,0,0,0,0,0,0¦¦A.dat = @\nA.prn = print data",
               "data file already there¦prn datfiles dat¦0,0,0,0,1,0,0 0,0,0,0,1,0,0¦jsmith/A.dat "
               "jsmith/A.prn jsmith/A.prt¦A.dat = older",
               "print data already there¦prn datfiles datahost prnthere¦0,0,0,0,1,0,0 "
               "0,0,0,0,1,0,0¦jsmith/A.dat jsmith/A.prn jsmith/A.prt¦A.prn = older"});
    }
    void placement() {
        QFETCH(QString, setup);
        QFETCH(QString, counts);
        QFETCH(QString, left);
        QFETCH(QString, placed);
        const QStringList s = setup.split(u' ');
        const QString db = New(u"sqlite"_s);
        gEnv.m_bLogDatFilesOnly = s.contains(u"datfiles"_s);
        gEnv.m_bDataHost = s.contains(u"datahost"_s);
        const QString target = gEnv.m_bDataHost ? u"share/users/jsmith/"_s : u"share/data/"_s;
        QDir().mkpath(box().Path(target));
        WriteJob(box(), u"jsmith/A"_s, u"Done.pdf"_s);
        // The copy is the job as read back with its job file.
        CPrintJobInfo read;
        QString expected = box().Path(u"expected.dat"_s);
        QVERIFY(read.ReadFromFile(box().Path(u"local/users/jsmith/A.dat"_s)) &&
                read.SaveToFile(expected));
        const QString copy =
            QString::fromUtf8(box().Read(u"expected.dat"_s)).replace(u"\r\n"_s, u"|"_s);
        for (const QString& ext : {u"prn"_s, u"PRN"_s})
            if (s.contains(ext)) box().Write(u"local/users/jsmith/A."_s + ext, "print data");
        if (s.contains(u"taken"_s)) box().Write(u"share/data/1.prn"_s, "older");
        if (s.contains(u"dat"_s)) box().Write(target + u"A.dat"_s, "older");
        if (s.contains(u"prnthere"_s)) box().Write(target + u"A.prn"_s, "older");
        if (s.contains(u"nofolder"_s)) QVERIFY(QDir(gEnv.m_sDataPath).removeRecursively());
        const QString root = box().Path(u"local/users/"_s);
        const QString store = gEnv.m_bLogDatFilesOnly ? QString() : db; // none configured
        QStringList got{Counts(CheckLocalJobs(root, store, false))};
        QDir().mkpath(gEnv.m_sDataPath);
        got << Counts(CheckLocalJobs(root, store, false));
        QCOMPARE(got.join(u' '), counts);
        QCOMPARE(Names(root).join(u' '), left);
        QCOMPARE(Listing(box().Path(target)), placed.replace(u'@', copy));
        QCOMPARE(SqlProbe(db).Rows(u"SELECT RecordID, DocumentName FROM Master"_s),
                 gEnv.m_bLogDatFilesOnly ? QString() : u"1|Done.pdf"_s);
        QCOMPARE(m_messages->Joined(), QString());
    }

    // Jobs that cannot be stored stay where they are, and nothing is created or changed. The
    // first job's failure ends the call, the second is not tried: a job each against a locked
    // file or a server gone would take hours.
    void notStored_data() {
        // waited: milliseconds of retries, -1 unchecked
        Table("kind result waited",
              {"no database named¦empty¦0,0,0,0,0,0,1¦0", "no such file¦missing¦0,0,0,0,0,0,1¦2000",
               "not a database¦junk¦0,0,0,0,0,0,1¦2000", "server down¦down¦0,0,0,0,0,0,1¦2000",
               "login refused¦login¦0,0,0,0,0,0,1¦2000",
               "sqlite without tables¦sqlite-tables¦0,0,0,0,0,0,1¦5000",
               "postgresql without tables¦postgresql-tables¦0,0,0,0,0,0,1¦5000",
               "read-only database¦readonly¦0,0,0,0,0,0,1¦-1",
               "sqlite locked by another writer¦locked¦0,0,0,0,0,0,1¦-1",
               "no right to insert¦reader¦0,0,0,0,0,0,1¦-1",
               "read-only server¦readonly-server¦0,0,0,0,0,0,1¦-1",
               "server stopped within a batch¦stopped¦0,0,0,0,0,0,2¦-1",
               "offline¦offline¦0,0,0,0,2,0,0¦0", "no root folder¦noroot¦0,0,0,0,0,0,0¦0"});
    }
    void notStored() {
        QFETCH(QString, kind);
        QFETCH(QString, result);
        QFETCH(QString, waited);
        const QStringList server{
            u"down"_s,           u"login"_s, u"reader"_s, u"stopped"_s, u"postgresql-tables"_s,
            u"readonly-server"_s};
        NEED(QString(server.contains(kind) ? u"postgresql"_s : u"sqlite"_s));
        QString db = box().Path(u"db/jobs.db"_s);
        const QByteArray junk = "This is a text file, not a database.\n";
        if (kind == u"junk"_s) box().Write(u"db/jobs.db"_s, junk);
        if (kind == u"down"_s) db = m_dbs.Server().DownUri();
        if (kind == u"login"_s) db = m_dbs.Server().Uri(u"postgres"_s, u"nobody_here"_s);
        if (kind.endsWith(u"-tables"_s)) db = New(kind.section(u'-', 0, 0), false);
        if (kind == u"readonly"_s || kind == u"locked"_s) db = New(u"sqlite"_s);
        if (kind == u"readonly"_s)
            for (const auto& [path, mode] :
                 {std::pair{db, 0444}, std::pair{box().Path(u"db"_s), 0555},
                  std::pair{box().Path(), 0755}})
                QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
        if (kind == u"reader"_s || kind == u"readonly-server"_s) {
            New(u"postgresql"_s);
            const QStringList rights =
                kind == u"reader"_s
                    ? QStringList{u"GRANT SELECT ON Master, Detail TO reader"_s}
                    : QStringList{u"GRANT USAGE ON SCHEMA public TO reader"_s,
                                  u"GRANT ALL ON ALL TABLES IN SCHEMA public TO reader"_s,
                                  u"GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO reader"_s,
                                  u"ALTER ROLE reader SET default_transaction_read_only = on"_s};
            QVERIFY(m_dbs.Server().Sql(u"jobs"_s, QStringList{u"DROP ROLE IF EXISTS reader"_s,
                                                              u"CREATE ROLE reader LOGIN"_s} +
                                                      rights));
            db = m_dbs.Server().Uri(u"jobs"_s, u"reader"_s);
        }
        std::optional<SqlProbe> holder;
        if (kind == u"locked"_s) QVERIFY(holder.emplace(db).Exec(u"BEGIN IMMEDIATE"_s));
        PostgresServer doomed; // its own server, stopped after the first job
        QString message;
        if (kind == u"stopped"_s) {
            QVERIFY(StartForTests(doomed).isEmpty());
            db = doomed.NewDatabase(u"jobs"_s);
            QCOMPARE(CreateJobDatabase(db, &message), Platform::CreateResult::Created);
        }
        gEnv.m_bOffline = kind == u"offline"_s;
        if (kind == u"empty"_s || kind == u"offline"_s) db.clear();
        WriteJob(box(), u"jsmith/A"_s, u"One.pdf"_s);
        WriteJob(box(), u"jsmith/B"_s, u"Two.pdf"_s);
        const QStringList before = Names(box().Path(u"local/users"_s));
        const QString root = box().Path(kind == u"noroot"_s ? u"nowhere/"_s : u"local/users/"_s);
        if (::geteuid() == 0 && kind == u"readonly"_s) ::setfsuid(65534); // as any user but root
        QElapsedTimer clock; // a wait on the real clock, outside the seam, shows here
        clock.start();
        const CImportResult r = CheckLocalJobs(root, db, false, [&] {
            if (kind == u"stopped"_s) doomed.Stop();
            return false;
        });
        ::setfsuid(::geteuid());
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(Counts(r), result);
        QCOMPARE(r.error.isEmpty(), r.failed == 0);
        QCOMPARE(r.ended, r.failed > 0);
        QVERIFY(!r.interrupted);
        if (waited != u"-1"_s) QCOMPARE(m_clock.Paused(), waited.toLongLong());
        const QString location = u"Unable to get the location of the database.|You might need "
                                 "to repair your installation.#"_s;
        QCOMPARE(m_messages->Joined(), r.failed == 0        ? QString()
                                       : kind == u"empty"_s ? location + kUnable
                                                            : kUnable);
        for (const auto& m : m_messages->Messages())
            QVERIFY(m.icon == Platform::MsgIcon::Critical && m.title == gEnv.m_sTitle);
        ::chmod(QFile::encodeName(box().Path(u"db"_s)).constData(), 0755);
        QCOMPARE(Names(box().Path(u"local/users"_s)), before);
        if (kind == u"missing"_s) QVERIFY(!QFile::exists(db));
        if (kind == u"junk"_s) QCOMPARE(box().Read(u"db/jobs.db"_s), junk);
        if (kind == u"readonly"_s)
            QCOMPARE(SqlProbe(db).Rows(u"SELECT count(*) FROM Master"_s), u"0"_s);
    }

    // Asked to stop, the call ends after the job it is at, every later file kept; the next
    // call goes on from there.
    void interrupted() {
        const QString db = New(u"sqlite"_s);
        for (const char* base : {"jsmith/A", "jsmith/B", "jsmith/C"})
            WriteJob(box(), QLatin1String(base), QLatin1String(base).mid(7) + u".pdf"_s);
        const QString root = box().Path(u"local/users/"_s);
        int asked = 0;
        CImportResult r = CheckLocalJobs(root, db, false, [&] { return ++asked == 2; });
        QCOMPARE(QList<int>({r.stored, asked, r.ended, r.interrupted}), QList<int>({2, 2, 1, 1}));
        r = CheckLocalJobs(root, db, false, [] { return false; });
        QCOMPARE(QList<int>({r.duplicates, r.stored, r.ended}), QList<int>({2, 1, 0}));
        QCOMPARE(SqlProbe(db).Rows(u"SELECT DocumentName FROM Master ORDER BY 1"_s),
                 u"A.pdf\nB.pdf\nC.pdf"_s);
    }

    // args: "@db" the sandbox file, "@pg" a server database, "@down" none, "''" the empty
    // text; output: the start of standard output, or of standard error.
    void programModes_data() {
        Table("args status output",
              {"new file¦--create-database @db¦0¦Created the tables Master and Detail in ",
               "server¦--create-database @pg¦0¦Created the tables Master and Detail in "
               "postgresql://",
               "no such folder¦--create-database @db/missing/jobs.db¦1¦Cannot create the job "
               "database in ",
               "server down¦--create-database @down¦1¦Cannot create the job database in "
               "postgresql://",
               "other scheme¦--create-database mysql://h/x¦2¦qorvlog: \"mysql://\" databases are "
               "not supported",
               "no target¦--create-database¦2¦usage:",
               "empty target¦--create-database ''¦2¦qorvlog: no database is named",
               "import without root¦--import¦2¦usage:", "import, empty root¦--import ''¦2¦usage:",
               "import, too many¦--import a b c¦2¦usage:"});
    }
    void programModes() {
        QFETCH(QString, args);
        QFETCH(QString, status);
        QFETCH(QString, output);
        const bool pg = args.contains(u"@pg"_s) || args.contains(u"@down"_s);
        NEED(QString(pg ? u"postgresql"_s : u"sqlite"_s));
        QStringList all = args.split(u' ');
        for (QString& a : all) {
            if (a.startsWith(u"@db"_s)) a = box().Path(u"jobs.db"_s) + a.mid(3);
            if (a == u"@pg"_s) a = m_dbs.Server().NewDatabase(u"jobs"_s);
            if (a == u"@down"_s) a = m_dbs.Server().DownUri();
            if (a == u"''"_s) a.clear();
        }
        ProgramResult r = RunProgram(all);
        QCOMPARE(r.status, status.toInt());
        QVERIFY2((r.status == 0 ? r.out : r.err).startsWith(output), qPrintable(r.out + r.err));
        if (r.status != 0) return;
        // The tables are there and empty; a second run leaves them alone.
        QCOMPARE(SqlProbe(all[1]).Rows(u"SELECT count(*) FROM Master, Detail"_s), u"0"_s);
        r = RunProgram(all);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(u"already has a table Master; nothing was changed."_s),
                 qPrintable(r.err));
        if (!pg) QCOMPARE(SqlProbe(all[1]).Rows(u"PRAGMA journal_mode"_s), u"wal"_s);
    }

    void importMode() {
        const QString db = box().Path(u"share/jobs.db"_s);
        LayOutInstallation(box(),
                           IniEdit(TestData(u"config_v2.ini"_s), u"GENERAL"_s, u"DataFile"_s, db));
        QCOMPARE(RunProgram({u"--create-database"_s, db}).status, 0);
        const QString root = box().Path(u"local/users/"_s);
        WriteJob(box(), u"jsmith/A"_s, u"One.pdf"_s);
        WriteJob(box(), u"jsmith/B"_s, u"Two.pdf"_s);
        auto run = [&](const QString& database) {
            QStringList args{u"--import"_s, root};
            if (!database.isEmpty()) args << database;
            const ProgramResult r = RunProgram(args);
            return u"%1|%2"_s.arg(r.status).arg(r.out) + r.err.section(u": "_s, 0, 1);
        };
        const QString counts = u"|%1 stored, %2 already stored, 0 cancelled, 0 copied, 0 left in "
                               "place, %3 unreadable, %4 not stored\n"_s;
        QCOMPARE(run({}), u"0"_s + counts.arg(2).arg(0).arg(0).arg(0));
        QCOMPARE(run({}), u"0"_s + counts.arg(0).arg(2).arg(0).arg(0));
        QCOMPARE(Names(root), QStringList());
        QCOMPARE(SqlProbe(db).Rows(u"SELECT count(*) FROM Master"_s), u"2"_s);
        // A database that cannot be used: every job is reported, the run fails, files stay.
        WriteJob(box(), u"jsmith/C"_s, u"Three.pdf"_s);
        QCOMPARE(run(box().Write(u"junk.db"_s, "junk")),
                 u"1"_s + counts.arg(0).arg(0).arg(0).arg(1) + kUnable +
                     u"\nqorvlog: job database"_s);
        QCOMPARE(Names(root), QStringList({u"jsmith/C.dat"_s, u"jsmith/C.prt"_s}));
        // An unreadable data file fails the run but not the other jobs.
        box().WriteLines(u"local/users/jsmith/D.dat"_s, {u"QorvexMaster,9"_s});
        QCOMPARE(run({}), u"1"_s + counts.arg(1).arg(0).arg(1).arg(0));
    }

    // Two machines, each its own installation (registry, shared folder, local folder), holding
    // the same 200 jobs (half of them without a job file), import at once into one server:
    // each job is stored once, its copy on the other machine goes as already stored.
    void twoImportersOnePostgres() {
        NEED(u"postgresql"_s);
        const QString db = m_dbs.New(u"postgresql"_s, {}, u"shared"_s);
        QList<QProcessEnvironment> machines;
        for (int m = 1; m <= 2; ++m) {
            const QString share = u"share%1"_s.arg(m);
            const QString cfg = box().Write(share + u"/Config.ini"_s,
                                            IniEdit(TestData(u"config_v2.ini"_s), u"GENERAL"_s,
                                                    u"DataPath"_s, box().Path(share + u"/data"_s)));
            QDir().mkpath(box().Path(share + u"/data/users/"_s) + Platform::LoginName());
            box().WriteLines(
                share + u"/registry.ini"_s,
                {u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora Group\\Kestova Sentrel\\4]"_s,
                 u"ConfigFile = "_s + cfg});
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"QORVLOG_REGISTRY"_s, box().Path(share + u"/registry.ini"_s));
            env.insert(u"XDG_DATA_HOME"_s, box().Path(share + u"/local"_s));
            machines << env;
            for (int i = 0; i < 200; ++i)
                WriteJob(box(), u"m%1/jsmith/J%2"_s.arg(m).arg(i, 3, 10, QLatin1Char('0')),
                         u"Doc%1.pdf"_s.arg(i), 1000 + i, i % 2 == 0);
        }
        for (int pass = 0; pass < 2; ++pass) {
            std::unique_ptr<QProcess> runs[2];
            for (int m = 0; m < 2; ++m) {
                runs[m] = std::make_unique<QProcess>();
                runs[m]->setProcessEnvironment(machines[m]);
                runs[m]->start(QStringLiteral(QORVLOG_BIN),
                               {u"--import"_s, box().Path(u"local/users/m%1/"_s.arg(m + 1)), db});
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
            QCOMPARE(QList<int>({stored, already}), QList<int>({pass == 0 ? 200 : 0, 200}));
        }
        QCOMPARE(SqlProbe(db).Rows(u"SELECT count(*), count(DISTINCT DocumentName) FROM Master"_s),
                 u"200|200"_s);
        QCOMPARE(SqlProbe(db).Rows(u"SELECT count(*) FROM Detail"_s), u"400"_s);
        QCOMPARE(Names(box().Path(u"local/users"_s)), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestJobDatabase)
#include "tst_jobdatabase.moc"
