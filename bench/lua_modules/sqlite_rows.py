"""The same work as sqlite_rows.lua through Python's sqlite3 module, one execute at a time:
100,000 inserts (an integer key, a text, a real) in one transaction, then every row read back.

    python3 sqlite_rows.py DATABASE-FILE
"""
import sqlite3
import sys

db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, value REAL)")
db.execute("BEGIN")
for i in range(1, 100001):
    db.execute("INSERT INTO t VALUES(?, ?, ?)", (i, "name %d" % i, i * 0.5))
db.execute("COMMIT")
rows = 0
total = 0.0
for row_id, name, value in db.execute("SELECT id, name, value FROM t"):
    rows += 1
    total += row_id + len(name) + value
db.close()
assert rows == 100000, rows
print("rows %d checksum %.1f" % (rows, total))
