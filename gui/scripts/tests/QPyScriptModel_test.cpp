// The list model of the script tab: what each column and role shows, and
// the row operations the tab is built on.
#include "ScriptTabSupport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSignalSpy>

#include "QPyScriptModel.h"

using scripttest::writeFile;

namespace {

// Exercises the script list model on its own, without the tab around it. Each test gets a fresh
// temporary directory holding one real script and an empty model, fills the model through its
// public row and edit calls, and reads the result back through the item roles.
class ScriptModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("first.py");
        ASSERT_TRUE(writeFile(path, "print(1)\n"));
    }

    // Adds a row in the two steps the model needs: insert at the end, then name its file through
    // the edit role. A failed assertion here leaves only this helper, so the calling test carries
    // on.
    void append(const QString& file)
    {
        const int row = model.rowCount();
        ASSERT_TRUE(model.insertRows(row, 1));
        ASSERT_TRUE(model.setData(model.index(row, 0), file, Qt::EditRole));
    }

    // Reads the tips because they carry each path as it was added, while the display texts split
    // it into name and folder.
    QStringList paths() const
    {
        QStringList list;
        for (int row = 0; row < model.rowCount(); ++row)
            list << model.data(model.index(row, 2), Qt::ToolTipRole).toString();
        return list;
    }

    QTemporaryDir dir;
    QString path;
    QPyScriptModel model;
};

TEST_F(ScriptModel, ColumnsShowNameFolderDateAndSizeWithThePathAsAddedForTip)
{
    // Added through a relative-looking detour, which the tip keeps as given.
    const QString asAdded = dir.path() + "/./first.py";
    append(asAdded);
    const QFileInfo info(path);
    // Not every file system records a birth time; the expected date then falls back to the last
    // modification.
    QDateTime created = info.birthTime();
    if (!created.isValid())
        created = info.lastModified();

    EXPECT_EQ(model.columnCount(), 4);
    // The size is that of the fixture's script: eight characters of print(1) and the newline make
    // 9 bytes.
    const QString expected[] = {"first.py", QFileInfo(asAdded).absolutePath(), created.toString(Qt::TextDate), "9"};
    const char* headers[] = {"Name", "Path", "Date", "Size"};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), headers[column]);
        EXPECT_EQ(model.data(model.index(0, column), Qt::DisplayRole).toString(), expected[column]) << column;
        EXPECT_EQ(model.data(model.index(0, column), Qt::ToolTipRole).toString(), asAdded) << column;
        EXPECT_FALSE(model.data(model.index(0, column), Qt::EditRole).isValid()) << column;
        EXPECT_FALSE(model.headerData(column, Qt::Vertical, Qt::DisplayRole).isValid()) << column;
        EXPECT_FALSE(model.headerData(column, Qt::Horizontal, Qt::ToolTipRole).isValid()) << column;
        EXPECT_FALSE(model.flags(model.index(0, column)) & (Qt::ItemIsEditable | Qt::ItemIsDragEnabled));
    }
}

TEST_F(ScriptModel, SetDataTakesTheEditRoleOnRowsOfTheListOnly)
{
    append(path);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QString other = dir.filePath("other.py");

    EXPECT_FALSE(model.setData(model.index(0, 0), other, Qt::DisplayRole));
    EXPECT_FALSE(model.setData(QModelIndex(), other, Qt::EditRole));
    EXPECT_FALSE(model.setData(model.index(1, 0), other, Qt::EditRole));
    // Refused edits must also stay silent, or views would refresh for nothing.
    EXPECT_EQ(changed.count(), 0);

    // An edit in the last column still replaces the file of the whole row.
    EXPECT_TRUE(model.setData(model.index(0, 3), other, Qt::EditRole));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), model.index(0, 3));
    EXPECT_EQ(paths(), QStringList{other});
}

TEST_F(ScriptModel, RowsAreInsertedAndRemovedWhereAsked)
{
    const QString a = dir.filePath("a.py"), b = dir.filePath("b.py"), c = dir.filePath("c.py");
    append(a);
    append(c);
    ASSERT_TRUE(model.insertRows(1, 1));
    ASSERT_TRUE(model.setData(model.index(1, 0), b, Qt::EditRole));
    EXPECT_EQ(paths(), (QStringList{a, b, c}));

    // The cases share one model and run in order, each starting from the rows the previous one
    // left. Asking for 5 rows from row 1 of three removes b and c and still succeeds.
    struct Case {
        int row, count;
        bool result;
        QStringList left;
    } cases[] = {
        {3, 1, false, {a, b, c}},  // past the end
        {-1, 1, false, {a, b, c}},
        {1, 5, true, {a}},         // the list ends first
        {0, 1, true, {}},
        {0, 1, false, {}},         // nothing left
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model.removeRows(c.row, c.count), c.result) << c.row << "," << c.count;
        EXPECT_EQ(paths(), c.left) << c.row << "," << c.count;
    }
}

} // namespace
