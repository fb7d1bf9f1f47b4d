#!/usr/bin/env python3
"""The sign-in tests' browser: opens an authorisation URL on the OAuth test
peer, fills in its development login and consent forms, and finally makes
the request the redirect points at (the launcher's loopback callback).

Usage: browser.py AUTH_URL [--login NAME] [--abort]

Prints the callback's HTTP status on the first line and its body after it;
exits 0 when the callback answered, 1 otherwise. --abort leaves at the first
abort link instead (the provider then redirects with error=access_denied).
"""
import argparse
import sys
import urllib.error
import urllib.parse
import urllib.request
from html.parser import HTMLParser
from http.cookiejar import CookieJar


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        return None


class Forms(HTMLParser):
    def __init__(self):
        super().__init__()
        self.forms = []
        self.abort = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.forms.append({"action": a.get("action", ""), "method": a.get("method", "get").lower(), "inputs": {}})
        elif tag == "input" and self.forms and a.get("name"):
            self.forms[-1]["inputs"][a["name"]] = a.get("value", "")
        elif tag == "a" and "abort" in a.get("href", ""):
            self.abort = a["href"]


def fetch(opener, url, data=None):
    req = urllib.request.Request(url, data=data)
    try:
        with opener.open(req, timeout=10) as r:
            return r.status, dict(r.headers.items()), r.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers.items()), e.read().decode("utf-8", "replace")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("url")
    p.add_argument("--login", default="wanderer")
    p.add_argument("--abort", action="store_true")
    args = p.parse_args()

    query = urllib.parse.parse_qs(urllib.parse.urlparse(args.url).query)
    redirect = query.get("redirect_uri", [""])[0]
    opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(CookieJar()), NoRedirect())
    url, data = args.url, None
    for _ in range(20):
        if redirect and url.startswith(redirect):
            status, _, body = fetch(urllib.request.build_opener(NoRedirect()), url)
            print(status)
            print(body)
            return 0
        status, headers, body = fetch(opener, url, data)
        data = None
        location = headers.get("Location") or headers.get("location")
        if status in (301, 302, 303, 307, 308) and location:
            url = urllib.parse.urljoin(url, location)
            continue
        page = Forms()
        page.feed(body)
        if args.abort and page.abort:
            url = urllib.parse.urljoin(url, page.abort)
            continue
        if status != 200 or not page.forms:
            print("no form at %s (HTTP %d): %s" % (url, status, body[:400]), file=sys.stderr)
            return 1
        form = page.forms[0]
        fields = dict(form["inputs"])
        if "login" in fields or "password" in fields:
            fields["login"] = args.login
            fields["password"] = "any"
        url = urllib.parse.urljoin(url, form["action"])
        encoded = urllib.parse.urlencode(fields)
        if form["method"] == "post":
            data = encoded.encode()
        else:
            url += ("&" if "?" in url else "?") + encoded
    print("too many steps", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
