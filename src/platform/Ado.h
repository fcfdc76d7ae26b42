#pragma once
// A small connection/recordset pair over the unixODBC C API (narrow calls), in the shape
// the program has always used for its databases: the label database and the archive's
// study table.
//
// The label database is named by an Access-style connection string
// ("driver=microsoft access driver (*.mdb);DBQ=<folder>/language.mdb"). When the file
// named by DBQ is an SQLite database, the connection goes through the SQLite ODBC driver
// instead; otherwise through the driver that the string names (an Access file through the
// Access driver, registered under its usual name).
//
// Every failure raises AppError with the driver's message.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace AdoState {
constexpr int adStateClosed = 0;
constexpr int adStateOpen = 1;
}

class AdoConnection {
public:
    AdoConnection() = default;
    ~AdoConnection();
    AdoConnection(const AdoConnection &) = delete;
    AdoConnection &operator=(const AdoConnection &) = delete;

    QString ConnectionString;
    // Seconds a connection attempt (and a statement) may take; 0 means the driver's default.
    int ConnectionTimeout = 15;
    int CommandTimeout = 30;

    void Open(const QString &user = QString(), const QString &password = QString());
    // Runs a statement that returns no rows; returns the number of rows affected.
    long Execute(const QString &sql);
    // Closing a closed connection does nothing.
    void Close();
    int State() const;

    // The connection string actually handed to the driver manager.
    static QString DriverConnectionString(const QString &connectionString);

    void *handle() const { return dbc_; }

private:
    void *env_ = nullptr;
    void *dbc_ = nullptr;
};

class AdoRecordset {
public:
    AdoRecordset() = default;

    // Runs the query on the open connection and holds every row in memory.
    void Open(const QString &sql, AdoConnection &connection);
    // Closing a closed recordset does nothing.
    void Close();
    int State() const { return open_ ? AdoState::adStateOpen : AdoState::adStateClosed; }

    // "Column='value'" restricts the visible rows to those whose column equals the value;
    // an empty filter shows every row again. The current row moves to the first visible row.
    void SetFilter(const QString &filter);

    bool IsEOF() const;
    void MoveFirst();
    void MoveNext();
    int RecordCount() const { return static_cast<int>(visible_.size()); }

    // The value of a column of the current row (a null QVariant for SQL NULL).
    QVariant Field(const QString &column) const;
    QStringList ColumnNames() const { return columns_; }

private:
    int columnIndex(const QString &column) const;
    void requireOpen() const;

    bool open_ = false;
    QStringList columns_;
    QVector<QVector<QVariant>> rows_;
    QVector<int> visible_;
    int current_ = 0;
};
