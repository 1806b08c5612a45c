#!/usr/bin/python3
"""Writes the sample workbooks shipped beside the program (samples/Samples/), small files a
new user can convert to see what the tool does:

    /usr/bin/python3 samples/make_samples.py

Sales.xlsx      orders with dates, currency, percentages and formulas, a summary computed
                from them, and a returns sheet not filled in yet, which is empty and so gives
                no CSV file
Inventory.xlsx  stock list (codes with leading zeros, names with commas, yes/no formulas,
                dates), a notes sheet with line breaks and quotes, and a chart sheet, which
                is not a worksheet and so gives no CSV file
Contacts.xlsx   names and places in several scripts
Timesheet.ods   an OpenDocument spreadsheet: hours worked (dates, durations past a day,
                currency, percentages, notes over two lines) and a hidden sheet of rates;
                written as an xlsx and saved as .ods by LibreOffice (soffice, needed only to
                regenerate it: apt-get install --no-install-recommends libreoffice-calc-nogui)
SalesBinary.xlsb  Sales.xlsx as an Excel binary workbook, written by the fixture generator
                (tests/fixtures/make_xlsb_fixtures.py), as large workbooks are often saved

Sales 2003.xls  Sales.xlsx saved by LibreOffice as an Excel 97-2003 workbook (made by hand:
                soffice --headless --convert-to xls on a copy named "Sales 2003.xlsx"), to
                show that legacy workbooks convert to the same CSV text

The files are committed; the output is the same on every run (fixed seed and dates).
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from datetime import date, datetime
from decimal import ROUND_HALF_UP, Decimal

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "Samples")
CREATED = datetime(2024, 1, 2, 9, 0, 0)
EXCEL_EPOCH = date(1899, 12, 30)


def serial(d):
    return (d - EXCEL_EPOCH).days


def excel_round(value, places):
    """ROUND as a spreadsheet computes it: on the 15-digit decimal value, halves away from zero
    (Python's round works on the binary value and gives 187.42 for 187.425)."""
    return float(Decimal(format(value, ".15g")).quantize(Decimal(1).scaleb(-places), ROUND_HALF_UP))


def workbook(name):
    wb = xlsxwriter.Workbook(os.path.join(OUT, name), {"strings_to_numbers": False,
                                                       "strings_to_formulas": False,
                                                       "strings_to_urls": False})
    wb.set_properties({"title": name[:-5], "author": "Carrowind samples", "created": CREATED})
    return wb


def sales():
    rng = random.Random(2013)
    wb = workbook("Sales.xlsx")
    bold = wb.add_format({"bold": True})
    day = wb.add_format({"num_format": "m/d/yyyy"})
    money = wb.add_format({"num_format": "$#,##0.00"})
    percent = wb.add_format({"num_format": "0%"})
    share = wb.add_format({"num_format": "0.0%"})

    regions = ["North", "South", "East", "West"]
    products = [("Desk lamp", 24.5), ("Office chair", 149.0), ("Notebook, A5", 3.2),
                ("Monitor 27\"", 229.99), ("USB cable", 6.75)]
    orders = wb.add_worksheet("Orders")
    header = ["Order", "Date", "Region", "Product", "Units", "Unit Price", "Discount", "Total"]
    orders.write_row(0, 0, header, bold)
    orders.set_column(1, 1, 11)
    orders.set_column(3, 3, 16)
    orders.set_column(5, 7, 11)
    totals = {r: [0, 0.0] for r in regions}
    rows = 30
    for i in range(rows):
        r = i + 1
        region = rng.choice(regions)
        product, price = rng.choice(products)
        units = rng.randrange(1, 40)
        discount = rng.choice((0, 0, 0.05, 0.1, 0.15))
        total = excel_round(units * price * (1 - discount), 2)
        totals[region][0] += 1
        totals[region][1] += total
        orders.write_number(r, 0, 10001 + i)
        orders.write_number(r, 1, serial(date(2024, 1, 3)) + i * 3 + rng.randrange(3), day)
        orders.write_string(r, 2, region)
        orders.write_string(r, 3, product)
        orders.write_number(r, 4, units)
        orders.write_number(r, 5, price, money)
        orders.write_number(r, 6, discount, percent)
        orders.write_formula(r, 7, f"=ROUND(E{r + 1}*F{r + 1}*(1-G{r + 1}),2)", money, total)

    summary = wb.add_worksheet("Summary")
    summary.write_row(0, 0, ["Region", "Orders", "Revenue", "Share"], bold)
    grand = sum(t for _, t in totals.values())
    last = rows + 1
    for i, region in enumerate(regions):
        r = i + 1
        count, revenue = totals[region]
        summary.write_string(r, 0, region)
        summary.write_formula(r, 1, f'=COUNTIF(Orders!C2:C{last},A{r + 1})', None, count)
        summary.write_formula(r, 2, f'=SUMIF(Orders!C2:C{last},A{r + 1},Orders!H2:H{last})', money,
                              excel_round(revenue, 2))
        summary.write_formula(r, 3, f"=C{r + 1}/C{len(regions) + 2}", share, revenue / grand)
    r = len(regions) + 1
    summary.write_string(r, 0, "Total", bold)
    summary.write_formula(r, 1, f"=SUM(B2:B{r})", bold, rows)
    summary.write_formula(r, 2, f"=SUM(C2:C{r})", money, excel_round(grand, 2))
    summary.write_formula(r, 3, f"=SUM(D2:D{r})", share, 1.0)
    summary.set_column(0, 3, 12)
    wb.add_worksheet("Returns")
    wb.close()


def inventory():
    rng = random.Random(7)
    wb = workbook("Inventory.xlsx")
    bold = wb.add_format({"bold": True})
    money = wb.add_format({"num_format": "$#,##0.00"})
    day = wb.add_format({"num_format": "yyyy-mm-dd"})
    text = wb.add_format({"num_format": "@"})
    wrap = wb.add_format({"text_wrap": True})

    items = [("Bolt, M6 x 20", "Fasteners", 0.08), ("Nut, M6", "Fasteners", 0.03),
             ("Washer 6 mm", "Fasteners", 0.02), ("Hinge, steel", "Hardware", 2.4),
             ("Drawer slide 450 mm", "Hardware", 7.9), ("Wood glue 250 ml", "Supplies", 4.5),
             ("Sandpaper P120 (10)", "Supplies", 3.1), ("Cabinet handle \"Oslo\"", "Hardware", 5.25),
             ("Shelf pin", "Fasteners", 0.05), ("Varnish, clear 1 l", "Supplies", 14.9)]
    stock = wb.add_worksheet("Stock")
    stock.write_row(0, 0, ["SKU", "Item", "Category", "On Hand", "Reorder At", "Reorder?",
                           "Unit Cost", "Last Counted"], bold)
    stock.set_column(1, 1, 22)
    stock.set_column(7, 7, 12)
    for i, (item, category, cost) in enumerate(items):
        r = i + 1
        on_hand = rng.randrange(0, 400)
        reorder_at = rng.choice((25, 50, 100))
        stock.write_string(r, 0, f"{rng.randrange(1, 99999):06d}", text)
        stock.write_string(r, 1, item)
        stock.write_string(r, 2, category)
        stock.write_number(r, 3, on_hand)
        stock.write_number(r, 4, reorder_at)
        stock.write_formula(r, 5, f"=D{r + 1}<=E{r + 1}", None, on_hand <= reorder_at)
        stock.write_number(r, 6, cost, money)
        stock.write_number(r, 7, serial(date(2024, 2, 1)) + rng.randrange(60), day)

    notes = wb.add_worksheet("Notes")
    notes.set_column(0, 0, 60)
    notes.write_string(0, 0, "Notes", bold)
    notes.write_string(1, 0, "Count the fasteners by weight.\nOne bag of bolts is about 200 pieces.", wrap)
    notes.write_string(2, 0, 'Supplier says the "Oslo" handles are back in stock in March.')

    chart = wb.add_chart({"type": "bar"})
    chart.add_series({"name": "On Hand", "categories": ["Stock", 1, 1, len(items), 1],
                      "values": ["Stock", 1, 3, len(items), 3]})
    chart.set_title({"name": "Stock on hand"})
    chart.set_legend({"none": True})
    sheet = wb.add_chartsheet("Stock Chart")
    sheet.set_chart(chart)
    wb.close()


def contacts():
    wb = workbook("Contacts.xlsx")
    bold = wb.add_format({"bold": True})
    day = wb.add_format({"num_format": "m/d/yyyy"})
    people = [
        ("Zoë Müller", "Müller & Söhne GmbH", "Köln", "+49 221 555 0142", date(2019, 4, 1)),
        ("José Álvarez", "Álvarez, Ruiz y Cía.", "Sevilla", "+34 954 555 019", date(2020, 11, 15)),
        ("山田 太郎", "山田商事", "東京", "+81 3 5555 0198", date(2018, 6, 30)),
        ("Smith, Jane", "Smith & Partners", "Leeds", "0113 496 0000", date(2021, 1, 4)),
        ("Ólafur Jónsson", "Norðurljós ehf.", "Reykjavík", "+354 555 0127", date(2022, 9, 12)),
        ("Amélie Dubois", "Boulangerie \"Le Four\"", "Lyon", "04 72 55 01 33", date(2023, 3, 8)),
    ]
    sheet = wb.add_worksheet("Contacts")
    sheet.write_row(0, 0, ["Name", "Company", "City", "Phone", "Customer Since"], bold)
    for i, (name, company, city, phone, since) in enumerate(people):
        r = i + 1
        sheet.write_string(r, 0, name)
        sheet.write_string(r, 1, company)
        sheet.write_string(r, 2, city)
        sheet.write_string(r, 3, phone)
        sheet.write_number(r, 4, serial(since), day)
    sheet.set_column(0, 4, 20)
    wb.close()


def timesheet():
    if not shutil.which("soffice"):
        print("soffice is missing: Timesheet.ods is left as it is")
        return
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "Timesheet.xlsx")
        wb = xlsxwriter.Workbook(source, {"strings_to_numbers": False})
        wb.set_properties({"created": CREATED})
        bold = wb.add_format({"bold": True})
        day = wb.add_format({"num_format": "ddd d mmm yyyy"})
        hours = wb.add_format({"num_format": "[h]:mm"})
        money = wb.add_format({"num_format": "#,##0.00 [$EUR]"})
        share = wb.add_format({"num_format": "0.0%"})
        wrap = wb.add_format({"text_wrap": True})
        sheet = wb.add_worksheet("Hours")
        rates_sheet = wb.add_worksheet("Rates")
        sheet.write_row(0, 0, ["Date", "Person", "Worked", "Amount", "Share", "Note"], bold)
        rates = {"Ana": 42.5, "Bo": 38.0, "Cyril": 51.25}
        rows = [(date(2024, 4, 1), "Ana", 7.5, "Site visit"), (date(2024, 4, 1), "Bo", 30.25, "Night shift,\nthen handover"),
                (date(2024, 4, 2), "Cyril", 6.0, ""), (date(2024, 4, 3), "Ana", 9.75, "Overtime \"approved\"")]
        total = sum(r[2] for r in rows)
        for i, (when, person, worked, note) in enumerate(rows):
            r = i + 1
            sheet.write_number(r, 0, serial(when), day)
            sheet.write_string(r, 1, person)
            sheet.write_number(r, 2, worked / 24, hours)
            sheet.write_formula(r, 3, f"=C{r + 1}*24*VLOOKUP(B{r + 1},Rates!A:B,2,0)", money,
                                excel_round(worked * rates[person], 2))
            sheet.write_formula(r, 4, f"=C{r + 1}/SUM(C$2:C${len(rows) + 1})", share, worked / total)
            if note:
                sheet.write_string(r, 5, note, wrap)
        for i, (person, rate) in enumerate(rates.items()):
            rates_sheet.write_string(i, 0, person)
            rates_sheet.write_number(i, 1, rate, money)
        rates_sheet.hide()
        wb.close()
        subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{tmp}/profile", "--convert-to", "ods",
                        "--outdir", tmp, source], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Fixed timestamps and document dates, no thumbnail: the same file on every run.
        target = os.path.join(OUT, "Timesheet.ods")
        with zipfile.ZipFile(os.path.join(tmp, "Timesheet.ods")) as src, zipfile.ZipFile(target, "w") as dst:
            for info in src.infolist():
                if info.filename.startswith("Thumbnails/"):
                    continue
                data = src.read(info)
                if info.filename == "META-INF/manifest.xml":
                    data = re.sub(rb'<manifest:file-entry manifest:full-path="Thumbnails/[^>]*/>', b"", data)
                if info.filename == "meta.xml":
                    data = re.sub(rb"<(meta:creation-date|dc:date)>[^<]*<", rb"<\1>2024-01-02T09:00:00<", data)
                    data = re.sub(rb"<meta:editing-duration>[^<]*</meta:editing-duration>", b"", data)
                out = zipfile.ZipInfo(info.filename, (1980, 1, 1, 0, 0, 0))
                out.compress_type = info.compress_type
                dst.writestr(out, data)


def sales_binary():
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures"))
    import make_xlsb_fixtures
    make_xlsb_fixtures.convert(os.path.join(OUT, "Sales.xlsx"), os.path.join(OUT, "SalesBinary.xlsb"))


def main():
    os.makedirs(OUT, exist_ok=True)
    sales()
    inventory()
    contacts()
    timesheet()
    sales_binary()
    print(f"wrote {sorted(os.listdir(OUT))} to {OUT}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
