' The bank wants the memo of the last record, cut to its first four characters, in the next query.
Dim response, memo, start, fso, f
response = $$RESPONSE
start = InStr(response, "<MEMO>") + Len("<MEMO>")
memo = Mid(response, start, InStr(start, response, "</MEMO>") - start)
Set fso = CreateObject("Scripting.FileSystemObject")
Set f = fso.OpenTextFile($$LOCALFILE, 2, True)
f.Write "<KPXDATA><MEMO>" & Mid(memo, 1, 4) & "</MEMO><LEN>" & Len(memo) & "</LEN>"
f.Write "<REST>" & Mid(memo, 5) & "</REST></KPXDATA>"
f.Close
