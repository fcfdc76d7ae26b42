/*
 * Wraps the ODBC C API in two classes: AdoConnection opens a connection through the driver
 * manager, possibly redirecting an SQLite file to the SQLite driver, and runs row-less statements,
 * while AdoRecordset runs a query on an open connection, copies every value into memory as text,
 * and then serves rows through a filter and a cursor. A recordset keeps no statement handle after
 * Open returns, so closing the connection afterwards does not disturb rows already read. Every
 * failure becomes an AppError, ODBC failures carrying the driver's diagnostic records.
 */
#include "platform/Ado.h"

#include "platform/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sql.h>
#include <sqlext.h>

namespace {

// Collects the diagnostic records of a handle as "[state] message" pieces joined by spaces,
// reading records 1 to 9 and stopping at the first one the driver does not return.
QString diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    QStringList parts;
    for (SQLSMALLINT i = 1; i < 10; ++i) {
        SQLCHAR state[8] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        parts << QStringLiteral("[%1] %2").arg(QString::fromLatin1(reinterpret_cast<char *>(state)),
                                               QString::fromUtf8(reinterpret_cast<char *>(message)));
    }
    // Falls back to a fixed sentence so that an error message never ends with an empty detail.
    return parts.isEmpty() ? QStringLiteral("The database driver reported an unspecified error.") : parts.join(QLatin1Char(' '));
}

[[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE handle, const QString &what)
{
    // Without a handle there is nothing to ask, so the message is just what.
    const QString detail = handle ? diagnostics(type, handle) : QString();
    throw AppError(ErrorNumber::DatabaseError, detail.isEmpty() ? what : what + QStringLiteral(": ") + detail);
}

// Splits "a=b;c=d" into its pairs (keys kept as written).
QList<QPair<QString, QString>> pairsOf(const QString &connectionString)
{
    QList<QPair<QString, QString>> pairs;
    // Pieces without "=" are skipped; only the first "=" splits, so a value may itself contain
    // "=".
    for (const QString &part : connectionString.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        pairs.append({part.left(eq).trimmed(), part.mid(eq + 1).trimmed()});
    }
    return pairs;
}

bool isSqliteFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Compares the first 16 bytes with the SQLite header, including its closing zero byte; an
    // unreadable or shorter file counts as not SQLite.
    return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

QString sqliteDriver()
{
    const QStringList candidates = {
        QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"),
        QStringLiteral("/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so"),
        QStringLiteral("/usr/lib/odbc/libsqlite3odbc.so"),
        QStringLiteral("/usr/local/lib/libsqlite3odbc.so"),
    };
    // The first library found on disk is used; otherwise the braced name leaves the lookup to the
    // driver manager's registered drivers.
    for (const QString &c : candidates) {
        if (QFileInfo::exists(c))
            return c;
    }
    return QStringLiteral("{SQLite3}");
}

} // namespace

AdoConnection::~AdoConnection()
{
    Close();
}

QString AdoConnection::DriverConnectionString(const QString &connectionString)
{
    // Only the first DBQ naming an SQLite file matters, and it replaces the whole string, dropping
    // every other pair: "driver=...;DBQ=/p/language.mdb" becomes
    // "DRIVER=<driver>;Database=/p/language.mdb;".
    for (const auto &[key, value] : pairsOf(connectionString)) {
        if (key.compare(QLatin1String("DBQ"), Qt::CaseInsensitive) == 0 && isSqliteFile(value))
            return QStringLiteral("DRIVER=%1;Database=%2;").arg(sqliteDriver(), value);
    }
    return connectionString;
}

void AdoConnection::Open(const QString &user, const QString &password)
{
    // Opening twice is refused, so the held handles are never overwritten.
    if (dbc_)
        throw AppError(3705, QStringLiteral("Operation is not allowed when the object is open."));
    SQLHANDLE env = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        throw AppError(ErrorNumber::DatabaseError, QStringLiteral("The ODBC driver manager could not be started."));
    // The ODBC 3 version must be set on the environment before a connection handle is allocated
    // from it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHANDLE dbc = SQL_NULL_HANDLE;
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    // A timeout of 0 or less leaves the driver's own login timeout in place.
    if (ConnectionTimeout > 0)
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(ConnectionTimeout)), 0);

    // User and password are appended after the redirected string, so they reach the SQLite driver
    // too.
    QString cs = DriverConnectionString(ConnectionString);
    if (!user.isEmpty())
        cs += QStringLiteral(";UID=%1").arg(user);
    if (!password.isEmpty())
        cs += QStringLiteral(";PWD=%1").arg(password);
    const QByteArray in = cs.toUtf8();
    SQLCHAR out[2048];
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(in.constData())),
                                          static_cast<SQLSMALLINT>(in.size()), out, sizeof out, &outLength,
                                          SQL_DRIVER_NOPROMPT);
    // On failure the diagnostics are read before the handles are freed, and nothing is stored, so
    // the object stays closed and Close has nothing to release.
    if (!SQL_SUCCEEDED(rc)) {
        const QString detail = diagnostics(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw AppError(ErrorNumber::DatabaseError, QStringLiteral("The database connection could not be opened: ") + detail);
    }
    // The handles are kept only after a successful connect; State reports open from this point on.
    env_ = env;
    dbc_ = dbc;
}

long AdoConnection::Execute(const QString &sql)
{
    if (!dbc_)
        throw AppError(3709, QStringLiteral("The connection cannot be used to perform this operation. It is either closed or invalid in this context."));
    SQLHANDLE stmt = SQL_NULL_HANDLE;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
    if (CommandTimeout > 0)
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(CommandTimeout)), 0);
    const QByteArray text = sql.toUtf8();
    const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(text.constData())),
                                       static_cast<SQLINTEGER>(text.size()));
    // SQL_NO_DATA counts as success, which an UPDATE or DELETE matching no rows can return under
    // ODBC 3.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        const QString detail = diagnostics(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        throw AppError(ErrorNumber::DatabaseError, QStringLiteral("The statement failed: ") + detail);
    }
    SQLLEN count = 0;
    // The count is whatever the driver reports for the statement; the handle is freed before
    // returning.
    SQLRowCount(stmt, &count);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return static_cast<long>(count);
}

void AdoConnection::Close()
{
    // The connection is disconnected and freed before its environment, the order ODBC requires;
    // the cleared members make a second Close do nothing.
    if (dbc_) {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = nullptr;
    }
    if (env_) {
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = nullptr;
    }
}

int AdoConnection::State() const
{
    return dbc_ ? AdoState::adStateOpen : AdoState::adStateClosed;
}

void AdoRecordset::Open(const QString &sql, AdoConnection &connection)
{
    if (open_)
        throw AppError(3705, QStringLiteral("Operation is not allowed when the object is open."));
    if (connection.State() != AdoState::adStateOpen)
        throw AppError(3709, QStringLiteral("The connection cannot be used to perform this operation. It is either closed or invalid in this context."));
    SQLHANDLE stmt = SQL_NULL_HANDLE;
    SQLAllocHandle(SQL_HANDLE_STMT, connection.handle(), &stmt);
    if (connection.CommandTimeout > 0)
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connection.CommandTimeout)), 0);
    // Frees the statement on every way out of Open, including the throws from fail.
    struct StatementGuard {
        SQLHANDLE h;
        ~StatementGuard() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
    } guard{stmt};

    const QByteArray text = sql.toUtf8();
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(text.constData())),
                                     static_cast<SQLINTEGER>(text.size()))))
        fail(SQL_HANDLE_STMT, stmt, QStringLiteral("The query failed"));

    SQLSMALLINT columnCount = 0;
    SQLNumResultCols(stmt, &columnCount);
    QStringList columns;
    // Column names are kept in result order; they index each row's values.
    for (SQLSMALLINT c = 1; c <= columnCount; ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, dataType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(stmt, c, name, sizeof name, &nameLength, &dataType, &size, &digits, &nullable);
        columns << QString::fromUtf8(reinterpret_cast<char *>(name));
    }

    QVector<QVector<QVariant>> rows;
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            fail(SQL_HANDLE_STMT, stmt, QStringLiteral("Reading the query result failed"));
        QVector<QVariant> row;
        for (SQLSMALLINT c = 1; c <= columnCount; ++c) {
            QByteArray value;
            bool isNull = false;
            char chunk[4096];
            for (;;) {
                SQLLEN indicator = 0;
                // Every column is fetched as text in 4096-byte pieces; the driver ends each piece
                // with a zero byte, so a full piece carries 4095 bytes.
                const SQLRETURN g = SQLGetData(stmt, c, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
                if (g == SQL_NO_DATA)
                    break;
                if (!SQL_SUCCEEDED(g))
                    fail(SQL_HANDLE_STMT, stmt, QStringLiteral("Reading a value failed"));
                if (indicator == SQL_NULL_DATA) {
                    isNull = true;
                    break;
                }
                // A 5000-byte value gives indicator 5000 first, so 4095 bytes are taken and the
                // call reports more data; the second call gives indicator 905, appends 905 bytes
                // and returns SQL_SUCCESS, ending the loop with all 5000.
                const qsizetype got = (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof chunk))
                                          ? static_cast<qsizetype>(sizeof chunk - 1)
                                          : static_cast<qsizetype>(indicator);
                value.append(chunk, got);
                if (g == SQL_SUCCESS)
                    break;
            }
            // SQL NULL stays a null QVariant; every other value, whatever its column type, becomes
            // a QString.
            row << (isNull ? QVariant() : QVariant(QString::fromUtf8(value)));
        }
        rows << row;
    }
    // State changes only after every row was read, so a failed query leaves the recordset closed.
    columns_ = columns;
    rows_ = rows;
    open_ = true;
    // Makes every row visible and puts the cursor on the first.
    SetFilter(QString());
}

void AdoRecordset::Close()
{
    // Resetting everything makes a closed recordset hold no rows and answer every other call with
    // the closed error.
    open_ = false;
    columns_.clear();
    rows_.clear();
    visible_.clear();
    current_ = 0;
}

void AdoRecordset::requireOpen() const
{
    if (!open_)
        throw AppError(3704, QStringLiteral("Operation is not allowed when the object is closed."));
}

int AdoRecordset::columnIndex(const QString &column) const
{
    for (int i = 0; i < columns_.size(); ++i) {
        // Column names match case-insensitively; the first match wins.
        if (columns_[i].compare(column, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void AdoRecordset::SetFilter(const QString &filter)
{
    requireOpen();
    visible_.clear();
    current_ = 0;
    // A blank filter shows every row in fetched order.
    if (filter.trimmed().isEmpty()) {
        for (int i = 0; i < rows_.size(); ++i)
            visible_ << i;
        return;
    }
    // Only the single form Column='value' is accepted; the value cannot contain a quote.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\w+)\\s*=\\s*'([^']*)'\\s*$"));
    const QRegularExpressionMatch m = form.match(filter);
    if (!m.hasMatch())
        throw AppError(3001, QStringLiteral("Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another."));
    const int column = columnIndex(m.captured(1));
    if (column < 0)
        throw AppError(3265, QStringLiteral("Item cannot be found in the collection corresponding to the requested name or ordinal."));
    const QString wanted = m.captured(2);
    for (int i = 0; i < rows_.size(); ++i) {
        // Comparison is exact and case-sensitive; a NULL value reads as an empty string, so Col=''
        // also matches NULL rows.
        if (rows_[i][column].toString() == wanted)
            visible_ << i;
    }
}

bool AdoRecordset::IsEOF() const
{
    requireOpen();
    // True at once when the filter leaves no visible rows.
    return current_ >= visible_.size();
}

void AdoRecordset::MoveFirst()
{
    requireOpen();
    current_ = 0;
}

void AdoRecordset::MoveNext()
{
    requireOpen();
    // The cursor stops one past the last visible row and never goes further.
    if (current_ < visible_.size())
        ++current_;
}

QVariant AdoRecordset::Field(const QString &column) const
{
    requireOpen();
    const int c = columnIndex(column);
    if (c < 0)
        throw AppError(3265, QStringLiteral("Item cannot be found in the collection corresponding to the requested name or ordinal."));
    if (current_ >= visible_.size())
        throw AppError(3021, QStringLiteral("Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record."));
    // Maps the cursor through visible_ to the stored row, so filtering never copies rows.
    return rows_[visible_[current_]][c];
}
