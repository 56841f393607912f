"""What Python and pip make of texts the tests give: python_oracle.py COMMAND INPUT OUTPUT.

json-dumps: INPUT is a JSON list of [key, [strings]] pairs; OUTPUT gets the bytes of
    json.dumps(dict(pairs), indent=2) as Python writes them.
pip-auth: INPUT is a JSON list of URLs; OUTPUT gets, for each, [host, user, password] as pip
    splits the credentials off an index URL (percent-decoded; null when absent).
int: INPUT is a JSON list of texts; OUTPUT gets, for each, str(int(text)), or null where int()
    raises ValueError.
"""

import json
import sys


def json_dumps(pairs):
    return json.dumps(dict(pairs), indent=2).encode("ascii")


def pip_auth(urls):
    from urllib.parse import urlsplit

    from pip._internal.utils.misc import split_auth_netloc_from_url

    result = []
    for url in urls:
        _, _, (user, password) = split_auth_netloc_from_url(url)
        result.append([urlsplit(url).hostname, user, password])
    return json.dumps(result).encode("ascii")


def python_int(texts):
    result = []
    for text in texts:
        try:
            result.append(str(int(text)))
        except ValueError:
            result.append(None)
    return json.dumps(result).encode("ascii")


def main():
    command, input_path, output_path = sys.argv[1:]
    with open(input_path, encoding="utf-8") as file:
        data = json.load(file)
    output = {"json-dumps": json_dumps, "pip-auth": pip_auth, "int": python_int}[command](data)
    with open(output_path, "wb") as file:
        file.write(output)


main()
