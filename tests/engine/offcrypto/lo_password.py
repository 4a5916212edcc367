# Drives LibreOffice (python3-uno) for the encryption peer tests. Arguments come in groups of
# five: SRC DST LOAD_PASSWORD FILTER STORE_PASSWORD ("-" for no password). Each SRC is loaded
# (with LOAD_PASSWORD) and stored to DST with FILTER, encrypted with STORE_PASSWORD. LibreOffice
# 7.4 encrypts Office Open XML only in the standard form ("CryptoType" "Standard"; "Agile" fails).
import os, shutil, subprocess, sys, time
import uno
from com.sun.star.beans import NamedValue, PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def named(name, value):
    v = NamedValue()
    v.Name, v.Value = name, value
    return v


def main():
    args = sys.argv[1:]
    jobs = [args[i:i + 5] for i in range(0, len(args), 5)]
    pipe = "zaza_offcrypto_%d" % os.getpid()
    profile_dir = "/tmp/zaza-lo-profile-%d" % os.getpid()
    profile = "file://" + profile_dir
    office = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore", "--nologo",
                               "-env:UserInstallation=" + profile, "--accept=pipe,name=%s;urp;" % pipe],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    desktop = None
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        ctx = None
        for _ in range(1200):  # up to two minutes for a cold start
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                time.sleep(0.1)
        if ctx is None:
            print("LibreOffice did not start", file=sys.stderr)
            return 2
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        for src, dst, load_pw, flt, store_pw in jobs:
            load = [prop("Hidden", True), prop("ReadOnly", True)]
            if load_pw != "-":
                load.append(prop("Password", load_pw))
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(src)), "_blank", 0, tuple(load))
            if doc is None:
                print("could not load " + src, file=sys.stderr)
                return 3
            store = [prop("FilterName", flt)]
            if store_pw != "-":
                data = uno.Any("[]com.sun.star.beans.NamedValue",
                               (named("OOXPassword", store_pw), named("CryptoType", "Standard")))
                store.append(prop("EncryptionData", data))
            uno.invoke(doc, "storeToURL", (uno.systemPathToFileUrl(os.path.abspath(dst)), tuple(store)))
            doc.close(True)
        return 0
    finally:
        try:
            if desktop is not None:
                desktop.terminate()
        except Exception:
            pass
        try:
            office.wait(timeout=30)
        except Exception:
            os.killpg(office.pid, 9)
        shutil.rmtree(profile_dir, ignore_errors=True)


sys.exit(main())
