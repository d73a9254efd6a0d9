/* The floor of bench/lua_modules.sh: the SQLite calls the "lsqlite3" binding makes for
 * sqlite_rows.lua, made straight from C. Inserts 100,000 rows (an integer key, a text, a real)
 * in one transaction through one prepared statement (bind the three values as the binding does:
 * numbers as doubles, the text copied by SQLite; step; reset), then reads every row back,
 * fetching each column by its type as the binding does for nrows.
 *
 *   bench_sqlite_reference DATABASE-FILE */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>

static void check(sqlite3* db, int rc, int want)
{
    if (rc != want) {
        fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        exit(1);
    }
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s database-file\n", argv[0]);
        return 2;
    }
    sqlite3* db;
    check(NULL, sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL), SQLITE_OK);
    check(db, sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, value REAL)", NULL, NULL, NULL),
          SQLITE_OK);
    check(db, sqlite3_exec(db, "BEGIN", NULL, NULL, NULL), SQLITE_OK);
    sqlite3_stmt* insert;
    check(db, sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, NULL), SQLITE_OK);
    char name[32];
    for (int i = 1; i <= 100000; ++i) {
        const int len = snprintf(name, sizeof name, "name %d", i);
        sqlite3_bind_double(insert, 1, i);
        sqlite3_bind_text64(insert, 2, name, (sqlite3_uint64)len, SQLITE_TRANSIENT, SQLITE_UTF8);
        sqlite3_bind_double(insert, 3, i * 0.5);
        check(db, sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(db, sqlite3_exec(db, "COMMIT", NULL, NULL, NULL), SQLITE_OK);

    sqlite3_stmt* select;
    check(db, sqlite3_prepare_v2(db, "SELECT id, name, value FROM t", -1, &select, NULL), SQLITE_OK);
    long rows = 0;
    double sum = 0;
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        for (int c = 0; c < 3; ++c) {
            switch (sqlite3_column_type(select, c)) {
            case SQLITE_INTEGER: sum += (double)sqlite3_column_int64(select, c); break;
            case SQLITE_FLOAT: sum += sqlite3_column_double(select, c); break;
            case SQLITE_TEXT:
                if (!sqlite3_column_text(select, c)) return 1;
                sum += sqlite3_column_bytes(select, c);
                break;
            default: break;
            }
        }
        ++rows;
    }
    check(db, rc, SQLITE_DONE);
    sqlite3_finalize(select);
    sqlite3_close(db);
    if (rows != 100000) {
        fprintf(stderr, "read %ld rows\n", rows);
        return 1;
    }
    printf("rows %ld checksum %.1f\n", rows, sum);
    return 0;
}
