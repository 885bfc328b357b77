"""Uploads and downloads with real FTP clients: Python's ftplib (with REST), curl (with
resume in both directions), lftp (mirror down and up, pget with four connections).
Every file must arrive byte for byte; an upload onto a full disk is answered 552."""

import ftplib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ftpsite  # noqa: E402
from ftpsite import pattern, read, tree_digests, write  # noqa: E402

TIMEOUT = 30
TREE = {
    "a.bin": 300 * 1024,
    "empty.txt": 0,
    "one.txt": 1,
    "sub dir/b.bin": 1024 * 1024 + 3,
    "sub dir/深い/c.txt": 4097,
}


class TransferClients(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        base = os.environ.get("TEST_BINARY_DIR") or tempfile.gettempdir()
        cls.tmp = tempfile.mkdtemp(prefix="transfer-clients-", dir=base)
        cls.root, cls.port, _ = ftpsite.make_site(cls.tmp, users={"demo": {}})
        cls.home = cls.root + "home/"
        cls.big = pattern(8 * 1024 * 1024 + 5, 1)
        write(cls.home + "big.bin", cls.big)
        for i, (name, size) in enumerate(TREE.items()):
            write(cls.home + "tree/" + name, pattern(size, i + 10))
        cls.proc = ftpsite.start_server(cls.root)

    @classmethod
    def tearDownClass(cls):
        ftpsite.stop_server(cls.proc)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def local(self, name):
        folder = tempfile.mkdtemp(prefix="local-", dir=self.tmp)
        return os.path.join(folder, name)

    def url(self, path):
        return "ftp://demo:demo@127.0.0.1:%d/%s" % (self.port, path)

    def run_tool(self, command):
        done = subprocess.run(command, capture_output=True, timeout=120,
                              stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        return done

    # ---- ftplib ----

    def connect(self, passive=True):
        ftp = ftplib.FTP(encoding="utf-8")
        ftp.connect("127.0.0.1", self.port, timeout=TIMEOUT)
        ftp.login("demo", "demo")
        ftp.set_pasv(passive)
        self.addCleanup(ftp.close)
        return ftp

    def test_ftplib_downloads_and_uploads_in_both_modes(self):
        for passive in (True, False):
            with self.subTest(passive=passive):
                ftp = self.connect(passive)
                got = io.BytesIO()
                reply = ftp.retrbinary("RETR big.bin", got.write, blocksize=65536)
                self.assertEqual(reply, "226 Transfer complete.")
                self.assertEqual(got.getvalue(), self.big)
                name = "ftplib-%s.bin" % passive
                data = pattern(3 * 1024 * 1024 + 1, 2)
                ftp.storbinary("STOR " + name, io.BytesIO(data))
                self.assertEqual(read(self.home + name), data)

    def test_ftplib_rest_resumes_a_download_and_an_upload(self):
        ftp = self.connect()
        got = io.BytesIO()
        ftp.retrbinary("RETR big.bin", got.write, rest=5000000)
        self.assertEqual(got.getvalue(), self.big[5000000:])

        data = pattern(2 * 1024 * 1024, 3)
        write(self.home + "resume-up.bin", data[:700000])
        ftp.storbinary("STOR resume-up.bin", io.BytesIO(data[700000:]), rest=700000)
        self.assertEqual(read(self.home + "resume-up.bin"), data)

    # ---- curl ----

    def test_curl_downloads_and_resumes_a_download(self):
        out = self.local("big.bin")
        self.run_tool(["curl", "-sS", "--max-time", "60", "-o", out, self.url("big.bin")])
        self.assertEqual(read(out), self.big)

        write(out, self.big[:3 * 1024 * 1024 + 17])
        self.run_tool(["curl", "-sS", "--max-time", "60", "-C", "-", "-o", out,
                       self.url("big.bin")])
        self.assertEqual(read(out), self.big)

    def test_curl_downloads_in_active_mode(self):
        out = self.local("big.bin")
        self.run_tool(["curl", "-sS", "--max-time", "60", "-P", "127.0.0.1", "-o", out,
                       self.url("big.bin")])
        self.assertEqual(read(out), self.big)

    def test_curl_uploads_and_resumes_an_upload(self):
        data = pattern(5 * 1024 * 1024 + 9, 4)
        source = self.local("up.bin")
        write(source, data)
        # With nocwd curl sends the whole path with STOR, which creates the folders.
        self.run_tool(["curl", "-sS", "--max-time", "60", "--ftp-method", "nocwd", "-T",
                       source, self.url("curl/new/up.bin")])
        self.assertEqual(read(self.home + "curl/new/up.bin"), data)

        write(self.home + "curl/part.bin", data[:1234567])
        self.run_tool(["curl", "-sS", "--max-time", "60", "-C", "-", "-T", source,
                       self.url("curl/part.bin")])
        self.assertEqual(read(self.home + "curl/part.bin"), data)

    # ---- lftp ----

    def lftp(self, commands, folder):
        script = ("set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 20; "
                  "set ftp:charset utf-8; set file:charset utf-8; set xfer:clobber on; "
                  "lcd %s; %s; bye" % (folder, commands))
        return self.run_tool(["lftp", "-u", "demo,demo", "-e", script,
                              "ftp://127.0.0.1:%d" % self.port])

    def test_lftp_mirrors_a_tree_down_and_up(self):
        folder = tempfile.mkdtemp(prefix="lftp-", dir=self.tmp)
        self.lftp("mirror tree down", folder)
        expected = tree_digests(self.home + "tree")
        self.assertEqual(tree_digests(os.path.join(folder, "down")), expected)

        self.lftp("mirror -R down up", folder)
        self.assertEqual(tree_digests(self.home + "up"), expected)

    def test_lftp_pget_with_four_connections(self):
        folder = tempfile.mkdtemp(prefix="pget-", dir=self.tmp)
        self.lftp("pget -n 4 big.bin -o pieces.bin", folder)
        self.assertEqual(read(os.path.join(folder, "pieces.bin")), self.big)

    # ---- a full disk ----

    def test_an_upload_onto_a_full_disk_answers_552_and_the_session_goes_on(self):
        disk = os.path.join(self.tmp, "small-disk")
        os.makedirs(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here (needs root): "
                          + mounted.stderr.decode(errors="replace"))
        self.addCleanup(subprocess.run, ["umount", "-l", disk])
        ftpsite.write_ini(self.root + "user/full.usr",
                          {"UserInfo": {"PassWord": "full", "HomeDir": disk + "/"}})
        ftp = ftplib.FTP(encoding="utf-8")
        ftp.connect("127.0.0.1", self.port, timeout=TIMEOUT)
        self.addCleanup(ftp.close)
        ftp.login("full", "full")
        for passive in (True, False):
            ftp.set_pasv(passive)
            data = ftp.transfercmd("STOR big.bin")
            try:  # the server stops reading once the disk is full
                data.sendall(self.big)
            except OSError:
                pass
            data.close()
            with self.assertRaises(ftplib.error_perm) as refused:
                ftp.voidresp()
            self.assertEqual(str(refused.exception), "552 Requested file action aborted.")
            self.assertEqual(ftp.voidcmd("NOOP")[:3], "200")
            ftp.delete("big.bin")
        ftp.storbinary("STOR small.bin", io.BytesIO(b"fits"))
        self.assertEqual(read(disk + "/small.bin"), b"fits")


if __name__ == "__main__":
    unittest.main(verbosity=2)
