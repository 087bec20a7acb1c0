<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8"><title>在线充值</title></head>
<body><h1>合作伙伴</h1><p>login2.asp</p></body></html>
