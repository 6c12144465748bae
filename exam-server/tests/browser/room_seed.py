"""What the browser tests share: a room seeded into a fresh data file, and the check that
prints what held."""
import os
import subprocess


def check(cond, what):
    if not cond:
        raise AssertionError(what)
    print("ok:", what)


def seed_room(server, demo, work, candidates, invigilator_password=None):
    """A data file in work with the candidates (CSV lines without the header), the demo's main
    paper as examination 101 of database zododi, and the invigilator's password when given."""
    data = os.path.join(work, "room.db")
    with open(os.path.join(work, "class.csv"), "w", encoding="utf-8") as f:
        f.write("user,password,name,department,database\n" + candidates)

    def run(*args, **kw):
        return subprocess.run([server, *args], check=True, capture_output=True, **kw)

    run("import-candidates", "--data", data, os.path.join(work, "class.csv"))
    run("import-paper", "--data", data, "--database", "zododi", "--exam", "101",
        os.path.join(demo, "papers", "101-main.htm"))
    if invigilator_password is not None:
        run("invigilator-password", "--data", data, input=(invigilator_password + "\n").encode())
    return data, run
