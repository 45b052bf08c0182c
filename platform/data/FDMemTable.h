#pragma once

#include "platform/data/DataTable.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class TFDMemTable;

// Field types as screens declare them. Decimal numbers (ftFloat, ftBCD,
// ftFMTBcd, ftCurrency) are held as doubles; flags are ftFloat/ftInteger 0/1.
enum TFieldType {
    ftUnknown,
    ftString,
    ftWideString,
    ftMemo,
    ftWideMemo,
    ftSmallint,
    ftInteger,
    ftLargeint,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftFMTBcd,
    ftDate,
    ftTime,
    ftDateTime,
    ftTimeStamp,
    ftBlob,
    ftGuid
};

enum TFieldKind { fkData, fkCalculated, fkInternalCalc };

// Update roles of a field in a change set.
enum TProviderFlag { pfInUpdate = 1, pfInWhere = 2, pfInKey = 4 };
using TProviderFlags = int;

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };

// Storage type a field of this type gets when the table creates its own columns,
// and the field type a loaded column maps to when no field was declared.
TFDDataType storageTypeOf(TFieldType type);
TFieldType fieldTypeOf(TFDDataType type);
QString fieldTypeName(TFieldType type); // "ftFloat"
// A field value as text, the way TField::AsString shows it.
QString displayText(const QVariant &value);

// One field of a table: a view on a column (data fields) or on the table's
// calculated values. Reads and writes the table's current record.
class TField
{
public:
    const QString &FieldName() const { return m_name; }
    TFieldType DataType() const { return m_type; }
    TFieldKind FieldKind() const { return m_kind; }
    int Size() const { return m_size; }
    int Precision() const { return m_precision; }
    int Scale() const { return m_scale; }
    bool Required() const { return m_required; }
    TProviderFlags ProviderFlags() const { return m_flags; }
    int Index() const { return m_index; }
    TFDMemTable &DataSet() const { return *m_table; }
    bool IsCalculated() const { return m_kind != fkData; }

    // Declaration (before Open); each returns the field for chaining.
    TField &SetSize(int size);
    TField &SetPrecision(int precision, int scale);
    TField &SetRequired(bool required);
    TField &SetProviderFlags(TProviderFlags flags);
    TField &SetOrigin(const QString &originTable, const QString &originColumn);

    bool IsNull() const;
    QVariant Value() const; // null QVariant for NULL
    // Empty for NULL; numbers in shortest form with '.'; dates "dd/MM/yyyy HH:mm:ss" (time left out at midnight).
    QString AsString() const;
    double AsFloat() const; // 0 for NULL; texts parsed, failure throws
    int AsInteger() const; // numbers rounded
    qint64 AsLargeInt() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const; // invalid for NULL
    QByteArray AsBytes() const;

    // Writes need the table in dsEdit/dsInsert (or dsCalcFields for calculated fields).
    void SetValue(const QVariant &value);
    void SetAsString(const QString &value);
    void SetAsFloat(double value);
    void SetAsInteger(qint64 value);
    void SetAsBoolean(bool value);
    void SetAsDateTime(const QDateTime &value);
    void Clear();

private:
    friend class TFDMemTable;
    TField(TFDMemTable *table, const QString &name, TFieldType type, TFieldKind kind);

    TFDMemTable *m_table;
    QString m_name;
    TFieldType m_type;
    TFieldKind m_kind;
    int m_size = 0;
    int m_precision = 0;
    int m_scale = 0;
    bool m_required = false;
    TProviderFlags m_flags = pfInUpdate | pfInWhere;
    QString m_originTable;
    QString m_originColumn;
    int m_index = 0;
    int m_column = -1; // data fields: column in the data; calculated: column in the calc store
};

// Someone that follows a table (item models, bound controls).
//
// The link is two-way safe: an observer that outlives its table (a search list still
// open when the screen that owns the table goes) is told the table is gone and stops
// reading it; an observer destroyed first leaves the table's list by itself.
class TableObserver
{
public:
    virtual ~TableObserver();
    bool IsObserving() const { return m_observed != nullptr; }
    virtual void tableReset() = 0; // opened, closed, reloaded, re-sorted
    virtual void rowChanged(int recNo) = 0; // values of one visible row (1-based)
    // A row comes into or leaves the visible rows: told before (the rows are still as they
    // were) and after, like item models tell views.
    virtual void rowInserting(int) { }
    virtual void rowInserted(int recNo) = 0;
    virtual void rowRemoving(int) { }
    virtual void rowRemoved(int recNo) = 0;
    virtual void cursorMoved(int recNo) = 0; // 0 when empty

private:
    friend class TFDMemTable;
    TFDMemTable *m_observed = nullptr;
};

// In-memory table: declared fields, rows loaded from a dataset or appended,
// a cursor, an optional active index, and (with CachedUpdates) a change log.
// Not thread-safe: one thread at a time, none required in particular.
class TFDMemTable
{
public:
    using Event = std::function<void(TFDMemTable &)>;

    explicit TFDMemTable(const QString &name = QString());
    ~TFDMemTable();
    TFDMemTable(const TFDMemTable &) = delete;
    TFDMemTable &operator=(const TFDMemTable &) = delete;

    const QString &Name() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }

    // Field declaration (table closed).
    TField &AddField(const QString &name, TFieldType type, int size = 0);
    TField &AddCalcField(const QString &name, TFieldType type, int size = 0, TFieldKind kind = fkCalculated);
    int FieldCount() const { return int(m_fields.size()); }
    TField &Fields(int index) const { return *m_fields[index]; }
    TField *FindField(QStringView name) const; // case-insensitive; nullptr when absent
    TField &FieldByName(QStringView name) const; // throws "Field 'X' not found"

    // Opening and closing.
    void Open(); // with no loaded data: creates an empty dataset from the declared fields
    void Close(); // discards rows and change log
    bool Active() const { return m_state != dsInactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    // Closes the table and takes over a dataset (structure and rows); Open() then binds to it.
    void LoadData(DataTable data);
    const DataTable &Data() const { return m_data; }
    TDataSetState State() const { return m_state; }

    // Cursor.
    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    int RecNo() const; // 1-based; 0 when empty or closed
    void SetRecNo(int recNo);
    int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }
    // Moves to the first record (in index order) whose fields equal the values; texts compare exactly.
    bool Locate(const QString &fieldNames, const QVariant &value);
    bool Locate(const QString &fieldNames, const QVariantList &values);

    // Editing.
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();

    // Active index: "A;B:D" (":D" descending, ":N" no case); empty = table order.
    QString IndexFieldNames() const { return m_indexFieldNames; }
    void SetIndexFieldNames(const QString &fields);
    // Named indexes (declared), activated with SetIndexName.
    void AddIndex(const QString &name, const QString &fields, const QString &descFields = QString());
    void SetIndexName(const QString &name);
    QString IndexName() const { return m_indexName; }

    // Change log.
    bool CachedUpdates() const { return m_cachedUpdates; }
    void SetCachedUpdates(bool on);
    bool UpdatesPending() const;
    int ChangeCount() const;
    void CommitUpdates();
    void CancelUpdates();

    // Reading any visible record without moving the cursor (item models, local SQL).
    QVariant RecordValue(int recNo, int fieldIndex) const;
    QString RecordText(int recNo, int fieldIndex) const; // as TField::AsString gives it

    // Work spent keeping the visible rows in index order: rows compared, and whole-view
    // rebuilds (open, a new index, cancelled updates). A post or delete only places or
    // drops its own row, so its share does not grow with the table.
    struct ViewWork
    {
        quint64 rowComparisons = 0;
        quint64 rebuilds = 0;
    };
    const ViewWork &Work() const { return m_work; }

    void AddObserver(TableObserver *observer);
    void RemoveObserver(TableObserver *observer);

    // Events, as the screens wire them.
    Event AfterOpen;
    Event AfterClose;
    Event BeforeScroll;
    Event AfterScroll;
    Event BeforePost;
    Event AfterPost;
    Event BeforeDelete;
    Event AfterDelete;
    Event AfterInsert;
    Event AfterEdit;
    Event AfterCancel;
    Event OnCalcFields;

private:
    friend class TField;
    struct IndexDef
    {
        QString name;
        QString fields;
        QString descFields;
    };
    struct SortKey
    {
        int field;
        bool descending;
        bool noCase;
    };

    int currentSlot() const; // data slot the fields read: edit buffer or current row
    int currentCalcSlot() const; // calc slot the calculated fields read
    int currentRow() const; // index into m_data.rows; -1 when none
    void buildDataFromFields();
    void bindFields();
    void rebuildView(int keepRow); // keeps the cursor on keepRow when still visible
    int placeInView(int rowIndex); // inserts a row at its index position; returns it
    void removeFromView(int position);
    bool fitsInView(int position) const;
    bool viewLess(int rowA, int rowB) const; // index order, then table order
    void calculate(int rowIndex);
    void calculateAll();
    int compareRows(int rowA, int rowB) const;
    void resolveSortKeys();
    void moveTo(int position); // with scroll events
    void checkBrowseMode();
    void requireActive() const;
    void requireNotEmpty() const;
    void eraseRow(int rowIndex); // a row not in the view
    void journalAdd(uint32_t rowId);
    void journalRemove(uint32_t rowId);
    void writeValue(const TField &field, const QVariant &value);
    QVariant readValue(const TField &field, int dataSlot, int calcSlot) const;
    struct LocateKey
    {
        const TField *field;
        QVariant wanted;
        QString text;
        bool wideText;
    };
    bool rowMatches(int rowIndex, const std::vector<LocateKey> &keys) const;
    void notifyReset();
    void notifyRow(void (TableObserver::*change)(int), int position);
    void notifyCursor();
    void fire(const Event &event);

    QString m_name;
    std::vector<std::unique_ptr<TField>> m_fields;
    bool m_defaultFields = false; // fields made from the loaded columns, dropped at Close
    DataTable m_data;
    DataTable m_calc; // calculated values
    std::vector<int> m_rowCalcSlot; // parallel to m_data.rows
    std::vector<int> m_view; // visible rows (indexes into m_data.rows) in index order
    int m_position = -1; // index into m_view
    bool m_eof = true;
    bool m_bof = true;
    TDataSetState m_state = dsInactive;
    int m_editSlot = -1; // values being edited or inserted
    int m_editCalcSlot = -1;
    int m_editRow = -1; // row being edited; insert position when inserting
    bool m_cachedUpdates = false;
    uint32_t m_nextRowId = 0;
    int m_calcRow = -1; // row whose calculated fields OnCalcFields is filling
    QString m_indexFieldNames;
    QString m_indexName;
    std::vector<IndexDef> m_indexes;
    std::vector<SortKey> m_sortKeys;
    mutable ViewWork m_work;
    std::vector<TableObserver *> m_observers;
};
