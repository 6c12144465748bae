#!/usr/bin/env python3
"""Writes the demo candidates, papers and pictures (GBK text, CR LF lines).

The generated files are committed; run this again only after changing it:
    python3 demo/make_demo.py
"""
import base64
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SEP = "※※※※※※"
CRLF = "\r\n"


def write_gbk(rel, text):
    path = os.path.join(HERE, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = text.replace("\r\n", "\n").replace("\n", CRLF).encode("gbk")
    with open(path, "wb") as f:
        f.write(data)
    return data


def png(width, height, draw):
    """A small RGB PNG; draw(x, y) gives the colour of a pixel."""
    rows = b"".join(b"\x00" + b"".join(bytes(draw(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def triangle(x, y):  # a right triangle on white
    return (30, 90, 200) if x >= 10 and y <= 90 and y >= 10 and x - 10 <= (y - 10) * 1.2 else (255, 255, 255)


def map_picture(x, y):  # a blue sea with a green island
    if (x - 60) ** 2 + (y - 40) ** 2 < 700:
        return (60, 170, 70)
    return (120, 180, 235)


def compass(x, y):  # a red arrow pointing up (north) on light grey
    if abs(x - 40) * 3 < (y - 8) and y > 8 and y < 80:
        return (210, 40, 40)
    return (235, 235, 235)


NOTICE = ("<div class=notice><h2>考试须知</h2>\n"
          "<p>1. 请用“上一题”“下一题”或题号框切换题目，切换时答案自动保存。</p>\n"
          "<p>2. 每分钟自动保存一次答案；时间到时系统自动交卷。</p>\n"
          "<p>3. 交卷前请确认每道题都已作答，交卷后不能再修改。</p>\n"
          "<p>4. 考试期间请勿关闭计算机，也不要关闭考试程序。</p>\n"
          "<p>5. 如遇网络故障，程序会稍候自动重新提交，请耐心等待。</p>\n"
          "<p>6. 需要上传附件的题目，请先选好文件再切换到下一题。</p>\n"
          "<p>7. 本试卷为演示用，题目内容与真实考试无关。</p></div>\n")


def page(n, doc, question, answer):
    return f"<!--NewQuestion ID={n} doc_no={doc}-->\n{question}\n{SEP}\n{answer}\n"


def main_paper(triangle_png):
    head = ("<html><head><meta charset=gbk><title>演示考试：综合练习</title></head><body>\n"
            "<!--endtime 11:30-->\n"
            "<!-- 演示试卷：每一页用到客户端的一种题型。 -->\n" + NOTICE)
    pages = [
        page(1, 1201, "<h3>第1题（单选题）</h3><p>中华人民共和国的首都是哪座城市？</p>",
             "<p>请选择一项：</p>\n◎A 北京<br>\n◎B 上海<br>\n◎C 广州<br>\n◎D 深圳<br>"),
        page(2, 1202, "<h3>第2题（多选题）</h3><p>下列哪些是长江流经的省级行政区？</p>",
             "<p>请选择所有正确的选项：</p>\n□A 四川<br>\n□B 湖北<br>\n□C 山东<br>\n□D 江苏<br>"),
        page(3, 1203, "<h3>第3题（混合标记）</h3><p>本页同时含有“◎”和“□”：只有“□”变成复选框，“◎”仍是普通文字。</p>",
             "<p>说明：◎表示重点，不是选项。</p>\n□A 春<br>\n□B 夏<br>\n□C 秋<br>\n□D 冬<br>"),
        page(4, 1204, "<h3>第4题（填空题）</h3><p>请填写：（1）中国最长的河流；（2）中国最高的山峰。</p>",
             "<p>（1）<input type=text name=c2a size=30></p>\n<p>（2）<input type=text name=c2b size=30></p>"),
        page(5, 1205, "<h3>第5题（简答题）</h3><p>请用一两句话说明为什么要节约用水。</p>",
             "<p>请在下框中作答：</p>\n<textarea name=c2 rows=8 cols=70></textarea>\n"
             "<input type=hidden name=kind value=essay>"),
        page(6, 1206, "<h3>第6题（自由作答）</h3><p>请描述你最喜欢的一本书。本页没有输入框，整页都可以直接编辑。</p>",
             "<p>在此处直接输入你的答案：</p>\n<p>（请删除这一行后作答）</p>"),
        # The client saves a page like this one as the tag text before its first ">" (the file
        # input), " 上传附件=" and the first value= behind it: the path the script copies into
        # the text field. So nothing but text may stand before the file input, and the script
        # writes ".value = " with blanks so that it holds no "value=" of its own.
        page(7, 1207, "<h3>第7题（上传附件）</h3><p>请把你的作品（任意文件，路径中不要有空格）作为附件上传。</p>",
             "选择文件：<input type=file name=c2 id=upfile onchange=\"copyPath()\"><br>\n"
             "<p>附件：<input type=text name=c2path id=c2path size=50 readonly></p>\n"
             "<script>\n"
             "function copyPath() {\n"
             "  document.getElementById('c2path').value = document.getElementById('upfile').value;\n"
             "}\n"
             "</script>"),
        page(8, 1208, "<h3>第8题（手写题）</h3><p>请在手写板上写出“中国”两个字。</p>",
             "<!--DrawPad-->\n<p>请使用下方的手写板作答，可以用橡皮擦修改。</p>"),
        mime_page(9, 1209, triangle_png),
        page(10, 1210,
             "<h3>第10题（看图作答）</h3><p>下图中绿色部分表示什么？</p>\n"
             "<p><img src=\"/images/map.png\" alt=\"地图\"></p>",
             "<p>参考指北针：<img src=/#usinghost#//images/compass.png alt=\"指北针\"></p>\n"
             "◎A 陆地<br>\n◎B 海洋<br>\n◎C 天空<br>"),
    ]
    return head + "".join(pages) + "</body></html>\n"


def mime_page(n, doc, triangle_png):
    b64 = base64.encodebytes(triangle_png).decode("ascii").replace("\n", CRLF).strip()
    boundary = "----=_demo_boundary_9"
    question = (
        "MIME-Version: 1.0\n"
        f"Content-Type: multipart/mixed; boundary=\"{boundary}\"\n"
        "\n"
        f"--{boundary}\n"
        "Content-Type: text/html; charset=\"gbk\"\n"
        "Content-Transfer-Encoding: 8bit\n"
        "\n"
        "<html><body><h3>第9题（图文题）</h3><p>下图中的三角形有几个直角？</p>"
        "<p><img src=\"cid:triangle@demo\"></p></body></html>\n"
        f"--{boundary}\n"
        "Content-Type: image/png; name=\"triangle.png\"\n"
        "Content-Transfer-Encoding: base64\n"
        "Content-ID: <triangle@demo>\n"
        "Content-Disposition: inline; filename=\"triangle.png\"\n"
        "\n"
        f"{b64}\n"
        f"--{boundary}--\n")
    return page(n, doc, question, "<p>请选择：</p>\n◎A 0个<br>\n◎B 1个<br>\n◎C 2个<br>")


def nopaste_paper():
    head = ("<html><head><meta charset=gbk><title>演示考试：禁止粘贴</title></head><body>\n"
            "<!--endtime 11:30-->\n<!--nopaste-->\n"
            "<!-- 本试卷禁止粘贴：考试期间剪贴板每秒被清空。 -->\n" + NOTICE)
    pages = [
        page(1, 2201, "<h3>第1题</h3><p>请默写《静夜思》的前两句（不能粘贴）。</p>",
             "<textarea name=c2 rows=6 cols=60></textarea><input type=hidden name=kind value=poem>"),
        page(2, 2202, "<h3>第2题</h3><p>“床前明月光”的作者是谁？</p>",
             "◎A 李白<br>\n◎B 杜甫<br>\n◎C 白居易<br>"),
        page(3, 2203, "<h3>第3题</h3><p>请用自己的话解释“举头望明月”。</p>",
             "<p>（在此直接输入）</p>"),
    ]
    return head + "".join(pages) + "</body></html>\n"


def single_view_paper():
    head = ("<html><head><meta charset=gbk><title>演示考试：单视图</title></head><body>\n"
            "<!--endtime 11:30-->\n"
            "<!-- 单视图试卷：没有分隔符，答案写在 id=answer 的元素里。 -->\n" + NOTICE)
    pages = [
        "<!--NewQuestion ID=1 doc_no=3201-->\n"
        "<h3>第1题（单选题）</h3><p>一年有几个季节？</p>\n"
        "<div class=ans id=answer>◎A 两个<br>\n◎B 四个<br>\n◎C 六个<br></div>\n",
        "<!--NewQuestion ID=2 doc_no=3202-->\n"
        "<h3>第2题（填空题）</h3><p>太阳从哪个方向升起？</p>\n"
        "<div class=ans id=answer><p>答：<input type=text name=c2 size=20></p></div>\n",
        "<!--NewQuestion ID=3 doc_no=3203-->\n"
        "<h3>第3题（自由作答）</h3><p>请写下你对这次考试的感想。</p>\n"
        "<div class=ans id=answer><p>（在此直接输入）</p></div>\n",
    ]
    return head + "".join(pages) + "</body></html>\n"


def text_paper():
    head = ("<html><head><meta charset=gbk><title>演示考试：文本答卷</title></head><body>\n"
            "<!--endtime 11:30-->\n<!--submit text paper-->\n"
            "<!-- 文本试卷：提交的是答案的纯文本。 -->\n" + NOTICE)
    pages = [
        page(1, 4201, "<h3>第1题</h3><p>请写出三种常见的水果。</p>", "<p>（在此直接输入）</p>"),
        page(2, 4202, "<h3>第2题</h3><p>请写出你的家乡和它的一个特点。</p>", "<p>（在此直接输入）</p>"),
        page(3, 4203, "<h3>第3题</h3><p>三加五等于几？</p>",
             "<p>答：<input type=text name=c2 size=10></p>"),
        page(4, 4204, "<h3>第4题</h3><p>请写一句祝福的话送给你的同学。</p>", "<p>（在此直接输入）</p>"),
    ]
    return head + "".join(pages) + "</body></html>\n"


def big_paper(count=210):
    head = ("<html><head><meta charset=gbk><title>演示考试：长试卷</title></head><body>\n"
            "<!--endtime 11:30-->\n"
            f"<!-- 长试卷：{count} 道题，超过客户端提交的 200 道。 -->\n")
    pages = []
    for n in range(1, count + 1):
        a, b = n % 17 + 2, n % 11 + 3
        pages.append(page(n, 5000 + n, f"<h3>第{n}题</h3><p>{a} × {b} 等于多少？</p>",
                          f"◎A {a * b}<br>\n◎B {a * b + 1}<br>\n◎C {a * b - 1}<br>"))
    return head + "".join(pages) + "</body></html>\n"


def candidates():
    return ("user,password,name,department,database\n"
            "# 演示考生：每人一份试卷（department 即考试编号）。\n"
            "demo01,pass01,张三,101,zododi\n"
            "demo02,pass02,李四,102,zododi\n"
            "demo03,pass03,王五,103,zododi\n"
            "demo04,pass04,赵六,104,zododi\n"
            "demo05,pass05,钱七,105,zododi\n")


def main():
    tri = png(100, 100, triangle)
    for rel, data in [("static/images/map.png", png(120, 80, map_picture)),
                      ("static/images/compass.png", png(80, 90, compass)),
                      ("static/images/triangle.png", tri)]:
        path = os.path.join(HERE, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    write_gbk("candidates.csv", candidates())
    write_gbk("papers/101-main.htm", main_paper(tri))
    write_gbk("papers/102-nopaste.htm", nopaste_paper())
    write_gbk("papers/103-single.htm", single_view_paper())
    write_gbk("papers/104-text.htm", text_paper())
    write_gbk("papers/105-long.htm", big_paper())


if __name__ == "__main__":
    main()
